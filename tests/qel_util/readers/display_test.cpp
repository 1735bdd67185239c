// ADM and IEE displays: the byte sequences on the wire, the family choice and the conversion of
// IEE texts to the OEM code page.
#include "qel_util/readers/displays.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <chrono>
#include <optional>
#include <string>

#include "qel/readers.h"
#include "qel/serial.h"
#include "tests/support/serial_port_test.h"
#include "tools/devsim/display_personalities.h"

namespace {

using namespace std::chrono_literals;

// Sets QEL_OEM_CODEPAGE for the guard's lifetime.
class CodePage {
public:
    // The previous value is saved before anything is changed so the destructor can put it back. A
    // null name removes the variable, which lets the library fall back to its default code page.
    explicit CodePage(const char *name) {
        if (const char *old = getenv("QEL_OEM_CODEPAGE")) previous_ = old;
        if (name)
            setenv("QEL_OEM_CODEPAGE", name, 1);
        else
            unsetenv("QEL_OEM_CODEPAGE");
    }
    // Restores the value seen at construction, or removes the variable if there was none. This
    // keeps later tests from depending on the order they run in.
    ~CodePage() {
        if (previous_)
            setenv("QEL_OEM_CODEPAGE", previous_->c_str(), 1);
        else
            unsetenv("QEL_OEM_CODEPAGE");
    }

private:
    // Empty when the variable was not set at construction.
    std::optional<std::string> previous_;
};

// Characters the target code page cannot show, and bytes Windows-1252 leaves undefined, come out
// as '?'. An unknown code-page name does not fail the conversion: é still comes out as 0x82.
TEST(DisplayOemText, Cp850ByDefaultAndConfigurable) {
    {
        CodePage cp(nullptr);
        EXPECT_EQ(qel::oemCodePage(), "CP850");
        // é, à, Ø, € (not in CP850), and an undefined Windows-1252 byte.
        EXPECT_EQ(qel::ansiToOem("Caf\xE9 \xE0 \xD8 \x80 \x81"), "Caf\x82 \x85 \x9D ? ?");
    }
    {
        CodePage cp("CP437");
        EXPECT_EQ(qel::ansiToOem("\xE9\xD8"), "\x82?");  // CP437 has no Ø
    }
    {
        CodePage cp("NO-SUCH-CODE-PAGE");
        EXPECT_EQ(qel::ansiToOem("\xE9"), "\x82");
    }
}

// One screen case. The name becomes the test-name suffix and type is the display family string.
// Result is the expected return value. Wire holds the exact bytes expected on the port; an empty
// wire means nothing may be sent.
struct ScreenRow {
    const char *name;
    const char *type;
    std::string first;
    std::string second;
    int16_t result;
    std::string wire;
};

class DisplayWire : public SerialPortTest, public ::testing::WithParamInterface<ScreenRow> {};

// Lengths are passed explicitly, so the texts need no terminator. A rejected screen is checked by
// waiting 50 ms for even one byte. An accepted screen waits up to 2 s for exactly the expected
// count before comparing.
TEST_P(DisplayWire, Bytes) {
    // The IEE accent row expects the default CP850 code, so any inherited code-page setting is
    // cleared.
    CodePage cp(nullptr);
    devsim::Device &dev = openDevice();
    const ScreenRow &r = GetParam();
    EXPECT_EQ(QEL_AFFICHEUR_COM(0, r.type, static_cast<int32_t>(strlen(r.type)), r.first.data(),
                                static_cast<int32_t>(r.first.size()), r.second.data(),
                                static_cast<int32_t>(r.second.size())),
              r.result);
    if (r.wire.empty()) {
        EXPECT_FALSE(dev.waitReceived(1, 50ms));
    } else {
        ASSERT_TRUE(dev.waitReceived(r.wire.size(), 2s));
        EXPECT_EQ(dev.received(), r.wire);
    }
}

// These are 25 and 40 characters long. The rows below use them to show the line-end and cut-off
// rules.
const std::string k25 = "ABCDEFGHIJKLMNOPQRSTUVWXY";
const std::string k40 = "0123456789abcdefghijklmnopqrstuvwxyz!@#$";

// Family matching ignores case and trailing blanks ("adm", "IEE  "), but "ADM220" is rejected. The
// padded "HELLO   " goes out without its blanks. A 25-character first text gets no CR LF. Two
// 40-character texts are each cut to 30, giving 3 + 30 + 30 bytes.
INSTANTIATE_TEST_SUITE_P(
    Screens, DisplayWire,
    ::testing::Values(
        ScreenRow{"AdmLowerCase", "adm", "HELLO", "WORLD", 1, "\x1BI\x16HELLO\r\nWORLD"},
        ScreenRow{"IeeClearsWithFormFeed", "IEE  ", "HELLO   ", "WORLD", 1, "\x0CHELLO\r\nWORLD"},
        ScreenRow{"UnknownType", "XYZ", "HELLO", "WORLD", 0, ""},
        ScreenRow{"Adm220IsNotAdm", "ADM220", "HELLO", "WORLD", 0, ""},
        ScreenRow{"LongFirstTextHasNoLineEnd", "ADM", k25, "B", 1, "\x1BI\x16" + k25 + "B"},
        ScreenRow{"CutAt30", "ADM", k40, k40, 1,
                  "\x1BI\x16" + k40.substr(0, 30) + k40.substr(0, 30)},
        ScreenRow{"IeeAccentInOemCode", "IEE", "Num\xE9ro", "", 1, "\x0CNum\x82ro\r\n"}),
    [](const auto &row) { return std::string(row.param.name); });

// The simulated terminal parses what it receives and records how many clears it saw and the text
// of each screen. This checks the two direct entry points end to end.
TEST_F(DisplayWire, EachTextGoesOutAsTwoWritesAndTheDisplayShowsIt) {
    devsim::Device &dev = openDevice();
    devsim::DisplayTerminal display;
    display.start(dev);
    // The padded text of a direct call keeps its blanks on the wire; its line end is decided on
    // the text without them.
    const std::string first = "PRIX TOTAL          ";
    // All 20 padded bytes are sent, but the line end is chosen on the 10-character "PRIX TOTAL",
    // so CR LF still follows.
    EXPECT_EQ(TALK_ADM220(0, first.data(), 20, "12,50", 5), 1);
    EXPECT_EQ(TALK_IEE(0, "\xC0 payer", 7, "", 0), 1);
    // 3 prefix bytes + 20 text + 2 CR LF + 5 text for the ADM screen. Then 1 form feed + 7 text +
    // 2 CR LF for the IEE screen, whose second text is empty.
    ASSERT_TRUE(dev.waitHandled(3 + 20 + 2 + 5 + 1 + 7 + 2, 2s));
    EXPECT_EQ(display.clears(), 2u);
    EXPECT_EQ(display.screens(),
              (std::vector<std::string>{first + "\r\n12,50", "\xB7 payer\r\n"}));
    display.stop();
}

}  // namespace
