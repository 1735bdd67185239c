// The program's entry: its command line, and the single-instance guard with its message box.
#include "tapwire/app/entry.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/tapwire/ui/ui_test_support.h"

namespace fs = std::filesystem;

namespace {

using tapwire::app::EntryOptions;
using KeyboardChoice = tapwire::keyboard::BackendKind;
using tapwire::app::parseEntryOptions;

// Puts "tapwire" in front of the given arguments, where argv[0] would be, so each row lists only
// the options. args is taken by value, so the caller's list is untouched and args.data() stays
// valid for the call.
EntryOptions parse(std::vector<const char *> args) {
    args.insert(args.begin(), "tapwire");
    return parseEntryOptions(static_cast<int>(args.size()), args.data());
}

// One table row: the instance name, the arguments after the program name, the expected flags, the
// keyboard choice, and whether an error is expected.
struct OptionRow {
    const char *name;
    std::vector<const char *> args;
    bool forceRun, headless, splash;
    KeyboardChoice keyboard;
    bool error;
    // Lets gtest show a failing row by its name rather than by its bytes.
    friend void PrintTo(const OptionRow &r, std::ostream *os) { *os << r.name; }
};

class TapwireEntryOptions : public ::testing::TestWithParam<OptionRow> {};

TEST_P(TapwireEntryOptions, Parses) {
    const OptionRow &row = GetParam();
    const EntryOptions o = parse(row.args);
    EXPECT_EQ(o.forceRun, row.forceRun);
    EXPECT_EQ(o.headless, row.headless);
    EXPECT_EQ(o.splash, row.splash);
    EXPECT_EQ(o.keyboard, row.keyboard);
    // Only whether an error text exists is compared, not its wording; on failure the text is
    // streamed for reading.
    EXPECT_EQ(!o.error.empty(), row.error) << o.error;
    // Every row, including the unknown keyboard and the mistyped option, expects rest to hold just
    // the program name, so no row's arguments are passed on to Qt.
    EXPECT_EQ(o.rest, std::vector<std::string>{"tapwire"}) << "our options are not handed to Qt";
}

// The last argument names each instance after its row, for example
// Lines/TapwireEntryOptions.Parses/Headless.
INSTANTIATE_TEST_SUITE_P(
    Lines, TapwireEntryOptions,
    ::testing::Values(
        OptionRow{"Nothing", {}, false, false, true, KeyboardChoice::Automatic, false},
        OptionRow{"WindowsSwitch", {"/ForceRun"}, true, false, true, KeyboardChoice::Automatic, false},
        OptionRow{"WindowsSwitchAnyCase", {"/forcerun"}, true, false, true, KeyboardChoice::Automatic, false},
        OptionRow{"LinuxSwitch", {"--force-run"}, true, false, true, KeyboardChoice::Automatic, false},
        OptionRow{"Headless", {"--headless", "--keyboard=uinput"}, false, true, true, KeyboardChoice::Uinput, false},
        OptionRow{"X11NoSplash", {"--keyboard=X11", "--no-splash"}, false, false, false, KeyboardChoice::X11, false},
        OptionRow{"ReadOnly", {"--keyboard=none"}, false, false, true, KeyboardChoice::None, false},
        OptionRow{"UnknownKeyboard", {"--keyboard=wayland"}, false, false, true, KeyboardChoice::Automatic, true},
        OptionRow{"MistypedOption", {"--headles"}, false, false, true, KeyboardChoice::Automatic, true}),
    [](const auto &row) { return std::string(row.param.name); });

// Arguments that are not the program's own pass through after the program name in their original
// order, and only "--headless" is taken out.
TEST(TapwireEntry, LeavesOtherArgumentsToQtInOrder) {
    const EntryOptions o = parse({"-platform", "offscreen", "--headless", "--style=fusion", "-reverse"});
    EXPECT_TRUE(o.headless);
    EXPECT_TRUE(o.error.empty()) << o.error;
    EXPECT_EQ(o.rest, (std::vector<std::string>{"tapwire", "-platform", "offscreen", "--style=fusion", "-reverse"}));
}

class TapwireEntryGuard : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp fills in the XXXXXX in place and returns null on failure, so afterwards pattern
        // holds the new folder's path.
        char pattern[] = "/tmp/tapwire-entry-XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        root_ = pattern;
        // Copies under test guard the "shop" folder, and "locks" is passed as the lock folder.
        folder_ = (root_ / "shop").string();
        lockDir_ = (root_ / "locks").string();
        fs::create_directories(folder_);
    }
    // Removing the root removes both the application folder and the lock folder.
    void TearDown() override { fs::remove_all(root_); }

    fs::path root_;
    std::string folder_, lockDir_;
    // Built before each test, it takes over the message hook, so the guard's message box is
    // recorded and answered Ok instead of shown.
    rt::test::MessageRecorder recorder_;
};

TEST_F(TapwireEntryGuard, SecondCopyOfAFolderIsRefusedWithTheMessageBox) {
    // guardInstance fills the optional it is given, and the tests check that it stays empty when
    // no guard is taken.
    std::optional<tapwire::InstanceGuard> first, second;
    ASSERT_TRUE(tapwire::app::guardInstance(false, folder_, lockDir_, first));
    ASSERT_TRUE(first && first->held());
    EXPECT_TRUE(recorder_.messages.empty());

    // The refused copy gets no guard and exactly one message box.
    EXPECT_FALSE(tapwire::app::guardInstance(false, folder_, lockDir_, second));
    EXPECT_FALSE(second.has_value());
    ASSERT_EQ(recorder_.messages.size(), 1u);
    EXPECT_EQ(recorder_.messages[0].text, "Application already in use");
    EXPECT_EQ(recorder_.messages[0].caption, "Error");
    EXPECT_EQ(recorder_.messages[0].icon, rt::Icon::Information);
    EXPECT_EQ(recorder_.messages[0].buttons, rt::Buttons::Ok);
    EXPECT_TRUE(first->held()) << "the first copy is left untouched";

    // Once the first copy has ended, a new one starts normally.
    first.reset();
    // Resetting first destroys its guard, and the count staying at 1 shows the new copy got in
    // without another message.
    EXPECT_TRUE(tapwire::app::guardInstance(false, folder_, lockDir_, second));
    EXPECT_TRUE(second && second->held());
    EXPECT_EQ(recorder_.messages.size(), 1u);
}

TEST_F(TapwireEntryGuard, ForceRunNeitherChecksNorHolds) {
    std::optional<tapwire::InstanceGuard> first, forced, third;
    ASSERT_TRUE(tapwire::app::guardInstance(false, folder_, lockDir_, first));
    // A forced run succeeds, shows no message and leaves forced empty.
    EXPECT_TRUE(tapwire::app::guardInstance(true, folder_, lockDir_, forced));
    EXPECT_FALSE(forced.has_value());
    EXPECT_TRUE(recorder_.messages.empty());

    // A forced copy does not block the next normal copy either.
    first.reset();
    // Succeeds after first is reset, so the forced run held nothing that blocks a normal copy.
    EXPECT_TRUE(tapwire::app::guardInstance(false, folder_, lockDir_, third));
    EXPECT_TRUE(third && third->held());
}

TEST_F(TapwireEntryGuard, CopiesInOtherFoldersRunSideBySide) {
    const std::string other = (root_ / "shopA").string();
    fs::create_directories(other);
    std::optional<tapwire::InstanceGuard> first, second;
    ASSERT_TRUE(tapwire::app::guardInstance(false, folder_, lockDir_, first));
    // The lock folder is the same but the application folder differs, and both guards are held at
    // once.
    EXPECT_TRUE(tapwire::app::guardInstance(false, other, lockDir_, second));
    EXPECT_TRUE(second && second->held());
    EXPECT_TRUE(recorder_.messages.empty());
}

}  // namespace
