/*
 * Tests how chooseBackend picks a keyboard backend from a requested kind and a session. It is
 * given two fake openers that record their names in the order they are asked and either return a
 * recording backend or fail with a reason. A parameterized table covers automatic choice on X11
 * and Wayland sessions, plus the explicit kinds. Further tests check parsing of command-line names
 * and that None opens nothing. Real openKeyBackend calls against an unreachable uinput device and
 * X display must report each cause.
 */
#include "tapwire/keyboard/backend_choice.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "tests/support/recording_key_backend.h"

namespace {

using tapwire::keyboard::BackendKind;
using tapwire::keyboard::BackendOpener;
using tapwire::keyboard::ChosenBackend;
using tapwire::keyboard::Session;

// One case of the table: wayland sets the session's flag, while x11Opens and uinputOpens decide
// whether each fake opener succeeds.
struct ChoiceRow {
    const char *name;
    BackendKind kind;
    bool wayland;
    bool x11Opens;
    bool uinputOpens;
    const char *tried;   // the openers asked, in order
    const char *chosen;  // the description of the backend chosen; "" for none
};
// gtest prints only the row's name in failure messages instead of its raw bytes.
void PrintTo(const ChoiceRow &row, std::ostream *os) { *os << row.name; }

class KeyboardBackendChoice : public ::testing::TestWithParam<ChoiceRow> {};

TEST_P(KeyboardBackendChoice, TriesTheBackendsInOrder) {
    const ChoiceRow &row = GetParam();
    std::string tried;
    // Each returned opener appends its name to tried, space-separated, so "uinput x11" means
    // uinput was asked first. On failure it fills why; on success it fills description.
    auto opener = [&tried](const char *name, bool opens) -> BackendOpener {
        return [&tried, name, opens](std::string &description, std::string &why) -> std::unique_ptr<tapwire::KeyBackend> {
            tried += std::string(tried.empty() ? "" : " ") + name;
            if (!opens) {
                why = std::string(name) + " is not there";
                return nullptr;
            }
            description = name;
            return std::make_unique<tapwire::test::RecordingKeyBackend>();
        };
    };
    // The display is ":0" in every row, so only the Wayland flag and the openers' results vary the
    // choice.
    const Session session{":0", row.wayland};
    const ChosenBackend chosen =
        chooseBackend(row.kind, session, opener("x11", row.x11Opens), opener("uinput", row.uinputOpens));
    EXPECT_EQ(tried, row.tried);
    if (*row.chosen) {
        ASSERT_TRUE(chosen.backend);
        // Only a prefix is compared because chooseBackend may add to the opener's description. For
        // example, a Wayland fallback to x11 must start with "x11; in this Wayland session only
        // X11 programs".
        EXPECT_EQ(chosen.description.substr(0, std::string(row.chosen).size()), row.chosen);
        EXPECT_TRUE(chosen.error.empty());
    } else {
        EXPECT_FALSE(chosen.backend);
        // Every reason is given, so the user can fix whichever suits them.
        if (row.kind != BackendKind::Uinput) {
            EXPECT_NE(chosen.error.find("x11 is not there"), std::string::npos) << chosen.error;
        }
        if (row.kind != BackendKind::X11) {
            EXPECT_NE(chosen.error.find("uinput is not there"), std::string::npos) << chosen.error;
        }
    }
}

// The last lambda names each instance after its row, e.g.
// KeyboardBackendChoice/Sessions.X11SessionTakesX11.
INSTANTIATE_TEST_SUITE_P(
    Sessions, KeyboardBackendChoice,
    ::testing::Values(ChoiceRow{"X11SessionTakesX11", BackendKind::Automatic, false, true, true, "x11", "x11"},
                      ChoiceRow{"X11SessionWithoutDisplayTakesUinput", BackendKind::Automatic, false, false, true,
                                "x11 uinput", "uinput"},
                      ChoiceRow{"NothingOpensIsAnError", BackendKind::Automatic, false, false, false, "x11 uinput", ""},
                      ChoiceRow{"WaylandSessionTakesUinputFirst", BackendKind::Automatic, true, true, true, "uinput",
                                "uinput"},
                      ChoiceRow{"WaylandWithoutUinputFallsBackToXwayland", BackendKind::Automatic, true, true, false,
                                "uinput x11", "x11; in this Wayland session only X11 programs"},
                      ChoiceRow{"ExplicitX11OnlyTriesX11", BackendKind::X11, true, false, true, "x11", ""},
                      ChoiceRow{"ExplicitUinputOnlyTriesUinput", BackendKind::Uinput, false, true, false, "uinput", ""},
                      ChoiceRow{"ExplicitUinputOverridesX11Session", BackendKind::Uinput, false, true, true, "uinput",
                                "uinput"}),
    [](const auto &row) { return std::string(row.param.name); });

TEST(KeyboardBackendChoiceText, CommandLineNames) {
    using tapwire::keyboard::backendKindFromText;
    EXPECT_EQ(backendKindFromText("x11"), BackendKind::X11);
    // Names match regardless of case: "X11" and "None" are accepted like their lower-case forms.
    EXPECT_EQ(backendKindFromText("X11"), BackendKind::X11);
    EXPECT_EQ(backendKindFromText("uinput"), BackendKind::Uinput);
    EXPECT_EQ(backendKindFromText("auto"), BackendKind::Automatic);
    EXPECT_EQ(backendKindFromText("None"), BackendKind::None);
    // An unknown name and the empty string both give no kind rather than a default.
    EXPECT_EQ(backendKindFromText("wayland"), std::nullopt);
    EXPECT_EQ(backendKindFromText(""), std::nullopt);
}

TEST(KeyboardBackendChoice, NoneTriesNothingAndSaysWhy) {
    std::string tried;
    // One counting opener serves as both openers; for None neither may be called, so tried must
    // stay empty.
    const BackendOpener opener = [&tried](std::string &, std::string &) -> std::unique_ptr<tapwire::KeyBackend> {
        tried += "opened ";
        return std::make_unique<tapwire::test::RecordingKeyBackend>();
    };
    const ChosenBackend chosen = chooseBackend(BackendKind::None, Session{":0", false}, opener, opener);
    EXPECT_EQ(tried, "");
    EXPECT_FALSE(chosen.backend);
    EXPECT_EQ(chosen.error, "keyboard output switched off (--keyboard=none)");
}

TEST(KeyboardBackendChoiceReal, NeitherBackendReachableGivesBothReasons) {
    tapwire::keyboard::UinputBackend::Options uinput;
    uinput.devicePath = "/nonexistent/uinput";
    uinput.names.layout = "us";
    const ChosenBackend chosen =
        tapwire::keyboard::openKeyBackend(BackendKind::Automatic, Session{"", false}, uinput);
    EXPECT_FALSE(chosen.backend);
    EXPECT_NE(chosen.error.find("DISPLAY is not set"), std::string::npos) << chosen.error;
    EXPECT_NE(chosen.error.find("cannot open /nonexistent/uinput"), std::string::npos) << chosen.error;
    EXPECT_NE(chosen.error.find("usermod -aG input"), std::string::npos) << chosen.error;
}

TEST(KeyboardBackendChoiceReal, UnreachableDisplayIsNamed) {
    // The test expects no X server on ":87"; the error must quote the display name it tried.
    const ChosenBackend chosen = tapwire::keyboard::openKeyBackend(BackendKind::X11, Session{":87", false});
    EXPECT_FALSE(chosen.backend);
    EXPECT_NE(chosen.error.find("cannot open the X display \":87\""), std::string::npos) << chosen.error;
}

}  // namespace
