// The uinput backend without /dev/uinput: its events go to a recorder, its layout is compiled from
// names, and its error when the device cannot be opened is checked word for word where it matters.
#include "tapwire/keyboard/uinput_backend.h"

#include <gtest/gtest.h>
#include <libevdev/libevdev.h>
#include <linux/input.h>
#include <stdlib.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <string>
#include <vector>

#include "tapwire/core/key_queue.h"

namespace {

using tapwire::KeyQueue;
using tapwire::keyboard::KeyboardNames;
using tapwire::keyboard::UinputBackend;

// The exact udev rule text the help must contain, compared verbatim in both access-error tests.
constexpr const char *kUdevRule = R"(KERNEL=="uinput", GROUP="input", MODE="0660", OPTIONS+="static_node=uinput")";

// Opening a path that does not exist returns null. The error must carry the path, the system's
// message for the missing file, and every setup step: loading the module, installing the rule
// under /etc/udev/rules.d/, and joining the input group.
TEST(UinputBackend, MissingDeviceSaysWhatToInstallAndWhichGroupToJoin) {
    UinputBackend::Options options;
    options.devicePath = "/nonexistent/uinput";
    options.names.layout = "us";
    std::string error;
    EXPECT_EQ(UinputBackend::open(options, error), nullptr);
    EXPECT_NE(error.find("/nonexistent/uinput"), std::string::npos) << error;
    EXPECT_NE(error.find("No such file or directory"), std::string::npos) << error;
    EXPECT_NE(error.find("sudo modprobe uinput"), std::string::npos) << error;
    EXPECT_NE(error.find(kUdevRule), std::string::npos) << error;
    EXPECT_NE(error.find("/etc/udev/rules.d/"), std::string::npos) << error;
    EXPECT_NE(error.find("sudo usermod -aG input $USER"), std::string::npos) << error;
}

// uinputAccessHelp is built from a path and an errno alone. For EACCES the device node exists, so
// loading the module must not be suggested.
TEST(UinputBackend, DeniedDeviceNeedsTheRuleAndTheGroupNotTheModule) {
    const std::string help = tapwire::keyboard::uinputAccessHelp("/dev/uinput", EACCES);
    EXPECT_NE(help.find("cannot open /dev/uinput (Permission denied)"), std::string::npos) << help;
    EXPECT_NE(help.find(kUdevRule), std::string::npos) << help;
    EXPECT_NE(help.find("usermod -aG input"), std::string::npos) << help;
    EXPECT_EQ(help.find("modprobe"), std::string::npos) << help;
}

// A backend whose events are written down as "KEY_Q+" / "KEY_Q-"; every key event must be
// followed by its SYN_REPORT.
class UinputTyping : public ::testing::Test {
protected:
    // withWriter sends each event to the lambda instead of a device, and the keymap is compiled
    // from the given layout and variant names.
    void open(const char *layout, const char *variant = "") {
        KeyboardNames names;
        names.layout = layout;
        names.variant = variant;
        std::string error;
        backend_ = UinputBackend::withWriter(
            [this](uint16_t type, uint16_t code, int32_t value) {
                // Sync events are only counted. A key event is accepted only when syns_ equals
                // keyEvents_: after "KEY_Q+" and its SYN_REPORT both counts are 1, so the next key
                // event is allowed.
                if (type == EV_SYN) {
                    ++syns_;
                    return;
                }
                ASSERT_EQ(type, EV_KEY);
                EXPECT_EQ(syns_, keyEvents_) << "a key event before the previous one was reported";
                ++keyEvents_;
                // The event is named by libevdev, falling back to the decimal code when it has no
                // name.
                const char *name = libevdev_event_code_get_name(EV_KEY, code);
                events_ += std::string(events_.empty() ? "" : " ") + (name ? name : std::to_string(code)) +
                           (value ? "+" : "-");
            },
            names, 0, error);
        ASSERT_TRUE(backend_) << error;
        // The queue holds the backend by reference.
        queue_ = std::make_unique<KeyQueue>(*backend_);
    }
    void type(const char *prefix, const std::string &reading, const char *suffix) {
        ASSERT_TRUE(queue_->typeReading(prefix, reading, suffix));
        while (!queue_->idle()) queue_->pump();
        // After the last event, every key event must have been followed by its SYN_REPORT.
        EXPECT_EQ(syns_, keyEvents_);
    }

    // backend_ is declared before queue_, so queue_, which refers to it, is destroyed first.
    std::unique_ptr<UinputBackend> backend_;
    std::unique_ptr<KeyQueue> queue_;
    std::string events_;
    int keyEvents_ = 0;
    int syns_ = 0;
};

// On the French layout 'a' sits on KEY_Q, '@' needs AltGr (KEY_RIGHTALT) with KEY_0, and '1' needs
// Shift. The prefix gives Enter and the suffix gives Tab.
TEST_F(UinputTyping, FrenchLayoutKeysWithAltGrAndShift) {
    open("fr");
    type("<13>", "a@1", "<9>");
    EXPECT_EQ(events_,
              "KEY_ENTER+ KEY_ENTER- KEY_Q+ KEY_Q- KEY_RIGHTALT+ KEY_0+ KEY_0- KEY_RIGHTALT- "
              "KEY_LEFTSHIFT+ KEY_1+ KEY_1- KEY_LEFTSHIFT- KEY_TAB+ KEY_TAB-");
    EXPECT_EQ(queue_->untypableCount(), 0u);
}

// On the German layout 'z' sits on KEY_Y and '/' is Shift with KEY_7.
TEST_F(UinputTyping, GermanSlashIsShiftSeven) {
    open("de");
    type("", "z/", "");
    EXPECT_EQ(events_, "KEY_Y+ KEY_Y- KEY_LEFTSHIFT+ KEY_7+ KEY_7- KEY_LEFTSHIFT-");
}

// The US layout has no key for é: it is skipped and counted as untypable, while the characters
// around it are still typed.
TEST_F(UinputTyping, CharacterTheLayoutLacksIsReportedNotDropped) {
    open("us");
    type("", "a\xE9" "b", "");
    EXPECT_EQ(events_, "KEY_A+ KEY_A- KEY_B+ KEY_B-");
    EXPECT_EQ(queue_->untypableCount(), 1u);
}

// Each stored code's modifier is pressed before its key and released after it.
TEST_F(UinputTyping, StoredKeyCodesKeepTheirModifiers) {
    open("us");
    type("577", "", "269");  // Ctrl+A, Shift+Enter
    EXPECT_EQ(events_, "KEY_LEFTCTRL+ KEY_A+ KEY_A- KEY_LEFTCTRL- KEY_LEFTSHIFT+ KEY_ENTER+ KEY_ENTER- KEY_LEFTSHIFT-");
}

TEST_F(UinputTyping, KeyWithoutSymbolOnTheLayoutIsSentByItsCode) {
    open("us");
    type("124", "", "");  // F13: the layout gives that key a multimedia symbol, not F13
    EXPECT_EQ(events_, "KEY_F13+ KEY_F13-");
}

// Double and single quotes are stripped, as is a trailing carriage return. Comment lines and keys
// other than the XKB names are ignored, and the absent XKBRULES leaves rules empty.
TEST(KeyboardNames, ReadFromTheSystemDefaultsFile) {
    const KeyboardNames names = tapwire::keyboard::keyboardNamesFromDefaults(
        "# KEYBOARD CONFIGURATION FILE\n"
        "\n"
        "XKBMODEL=\"pc105\"\n"
        "XKBLAYOUT=\"fr,us\"\n"
        "XKBVARIANT='oss,'\n"
        "XKBOPTIONS=\"grp:alt_shift_toggle\"\r\n"
        "BACKSPACE=\"guess\"\n");
    EXPECT_EQ(names.model, "pc105");
    EXPECT_EQ(names.layout, "fr,us");
    EXPECT_EQ(names.variant, "oss,");
    EXPECT_EQ(names.options, "grp:alt_shift_toggle");
    EXPECT_EQ(names.rules, "");
}

TEST(KeyboardNames, EnvironmentComesBeforeTheFile) {
    // mkstemp creates a unique file by replacing the Xs; it is closed at once and rewritten
    // through a stream.
    char path[] = "/tmp/tapwire-keyboard-XXXXXX";
    const int fd = mkstemp(path);
    ASSERT_GE(fd, 0);
    close(fd);
    std::ofstream(path) << "XKBLAYOUT=de\nXKBVARIANT=nodeadkeys\n";

    // With the variable unset, the file supplies the names and source records the file's path.
    unsetenv("XKB_DEFAULT_LAYOUT");
    KeyboardNames names = tapwire::keyboard::sessionKeyboardNames(path);
    EXPECT_EQ(names.layout, "de");
    EXPECT_EQ(names.variant, "nodeadkeys");
    EXPECT_EQ(names.source, path);

    // Set variables win over the file, and source then names the variable.
    setenv("XKB_DEFAULT_LAYOUT", "gb", 1);
    setenv("XKB_DEFAULT_VARIANT", "extd", 1);
    names = tapwire::keyboard::sessionKeyboardNames(path);
    EXPECT_EQ(names.layout, "gb");
    EXPECT_EQ(names.variant, "extd");
    EXPECT_EQ(names.source, "XKB_DEFAULT_LAYOUT");
    unsetenv("XKB_DEFAULT_LAYOUT");
    unsetenv("XKB_DEFAULT_VARIANT");

    // A missing file with the variables unset yields default, empty names.
    EXPECT_EQ(tapwire::keyboard::sessionKeyboardNames("/nonexistent/keyboard"), KeyboardNames{});
    unlink(path);
}

// An unknown layout makes withWriter return null, with an error naming both the layout and the
// variable that would override it.
TEST(KeyboardNames, UnknownLayoutIsAnErrorThatNamesTheFix) {
    KeyboardNames names;
    names.layout = "no-such-layout";
    names.source = "configured";
    std::string error;
    EXPECT_EQ(UinputBackend::withWriter([](uint16_t, uint16_t, int32_t) {}, names, 0, error), nullptr);
    EXPECT_NE(error.find("no-such-layout"), std::string::npos) << error;
    EXPECT_NE(error.find("XKB_DEFAULT_LAYOUT"), std::string::npos) << error;
}

}  // namespace
