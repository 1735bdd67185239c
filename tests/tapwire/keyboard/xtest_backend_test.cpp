// The X11 backend end to end: readings go through the key queue and a real X server (Xvfb) into a
// focused receiver window, which records what a program would read.
#include "tapwire/keyboard/xtest_backend.h"

#include <gtest/gtest.h>
#include <iconv.h>

#include <memory>
#include <ostream>
#include <string>

#include "tapwire/core/key_queue.h"
#include "tests/tapwire/keyboard/x_session.h"

namespace {

using tapwire::KeyQueue;
using tapwire::keyboard::XtestBackend;
using tapwire::test::Receiver;
using tapwire::test::User;
using tapwire::test::XServer;

// Windows-1252 to UTF-8 by the C library, not by the code under test.
std::string utf8Of1252(const std::string &bytes) {
    iconv_t cd = iconv_open("UTF-8", "WINDOWS-1252");
    std::string in = bytes;
    std::string out(bytes.size() * 4, '\0');
    char *inPtr = in.data();
    char *outPtr = out.data();
    size_t inLeft = in.size(), outLeft = out.size();
    const size_t done = iconv(cd, &inPtr, &inLeft, &outPtr, &outLeft);
    iconv_close(cd);
    if (done == static_cast<size_t>(-1)) return "<not Windows-1252>";
    out.resize(out.size() - outLeft);
    return out;
}

std::string printableAscii() {
    std::string s;
    for (char c = 0x20; c < 0x7F; ++c) s += c;
    return s;
}

// The letters of Latin-1: À..ÿ without the multiplication and division signs.
std::string latin1Letters() {
    std::string s;
    for (int c = 0xC0; c <= 0xFF; ++c)
        if (c != 0xD7 && c != 0xF7) s += static_cast<char>(c);
    return s;
}

class XServerTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { server_ = XServer::start(serverError_); }
    static void TearDownTestSuite() { server_.reset(); }

    void SetUp() override {
        ASSERT_TRUE(server_) << serverError_;
        ASSERT_TRUE(server_->setLayout("us"));
        std::string error;
        receiver_ = Receiver::open(server_->name(), error);
        ASSERT_TRUE(receiver_) << error;
        backend_ = XtestBackend::open(server_->name(), error);
        ASSERT_TRUE(backend_) << error;
        user_ = User::open(server_->name());
        ASSERT_TRUE(user_);
        queue_ = std::make_unique<KeyQueue>(*backend_);
    }
    void TearDown() override {
        queue_.reset();
        backend_.reset();
        receiver_.reset();
        user_.reset();
    }

    // What the user did with their own keys reaches the receiver too: take it in and forget it,
    // so that the test looks at the reading's keys only.
    void forgetUsersKeys() {
        ASSERT_TRUE(receiver_->waitIdle());
        receiver_->clear();
    }

    // Types one reading through the queue, as the main loop would, and waits until the receiver
    // has read everything the server sent it.
    void type(const std::string &prefix, const std::string &reading, const std::string &suffix) {
        ASSERT_TRUE(queue_->typeReading(prefix, reading, suffix));
        while (!queue_->idle()) queue_->pump();
        ASSERT_TRUE(receiver_->waitIdle());
    }

    static std::unique_ptr<XServer> server_;
    static std::string serverError_;
    std::unique_ptr<Receiver> receiver_;
    std::unique_ptr<XtestBackend> backend_;
    std::unique_ptr<User> user_;
    std::unique_ptr<KeyQueue> queue_;
};
std::unique_ptr<XServer> XServerTest::server_;
std::string XServerTest::serverError_;

// --- The queue's cases ---------------------------------------------------------------------------

struct QueueRow {
    const char *name;
    const char *prefix;
    const char *reading;
    const char *suffix;
    bool capsLock;
    const char *keys;  // what the receiver records
    const char *text;
};
void PrintTo(const QueueRow &row, std::ostream *os) { *os << row.name; }

class XtestQueueCases : public XServerTest, public ::testing::WithParamInterface<QueueRow> {};

TEST_P(XtestQueueCases, ArriveInTheFocusedWindow) {
    const QueueRow &row = GetParam();
    if (row.capsLock) {
        user_->tap(XK_Caps_Lock);
        ASSERT_TRUE(user_->capsLockOn());
        forgetUsersKeys();
    }
    type(row.prefix, row.reading, row.suffix);
    EXPECT_EQ(receiver_->keys(), row.keys);
    EXPECT_EQ(receiver_->text(), row.text);
    if (row.capsLock) user_->tap(XK_Caps_Lock);
}

INSTANTIATE_TEST_SUITE_P(
    Readings, XtestQueueCases,
    ::testing::Values(
        QueueRow{"EnterThenTab", "<13>", "12AB", "<9>", false, "<Return> 1 2 Shift_L+ A B Shift_L- <Tab>", "12AB"},
        QueueRow{"CapsLockTypesCapitalsWithoutShift", "<13>", "12AB", "<9>", true, "<Return> 1 2 A B <Tab>", "12AB"},
        QueueRow{"CapsLockTurnsLowerCaseIntoCapitals", "", "ab", "", true, "A B", "AB"},
        QueueRow{"EscapeAsPrefix", "27", "x", "", false, "<Escape> x", "x"},
        QueueRow{"PrefixZeroPressesNothing", "0", "x", "0", false, "x", "x"},
        QueueRow{"PrefixTextPressesNothing", "abc", "x", "", false, "x", "x"},
        QueueRow{"NoPrefixNoSuffix", "", "x", "", false, "x", "x"}),
    [](const auto &info) { return std::string(info.param.name); });

TEST_F(XServerTest, HeldShiftIsLetGoForUnshiftedKeysAndGivenBack) {
    user_->key(XK_Shift_L, true);
    forgetUsersKeys();
    type("<13>", "12AB", "<9>");
    EXPECT_EQ(receiver_->keys(), "Shift_L- <Return> 1 2 Shift_L+ A B Shift_L- <Tab> Shift_L+");
    EXPECT_EQ(receiver_->text(), "12AB");
    EXPECT_TRUE(user_->isDown(XK_Shift_L)) << "the user's Shift must be down again after the reading";
    user_->key(XK_Shift_L, false);
}

TEST_F(XServerTest, KeysPressedForTheReadingAreAllUpAfterIt) {
    type("", "A@", "");
    EXPECT_EQ(receiver_->text(), "A@");
    for (KeySym k : {XK_Shift_L, XK_Shift_R, XK_Control_L, XK_Alt_L, XK_ISO_Level3_Shift, XK_2, XK_a})
        EXPECT_FALSE(user_->isDown(k)) << XKeysymToString(k);
}

// --- Every character on several layouts -----------------------------------------------------------

class XtestLayouts : public XServerTest, public ::testing::WithParamInterface<const char *> {};

TEST_P(XtestLayouts, PrintableAsciiArrivesExactly) {
    ASSERT_TRUE(server_->setLayout(GetParam()));
    type("", printableAscii(), "");
    EXPECT_EQ(receiver_->text(), printableAscii());
}

TEST_P(XtestLayouts, Latin1LettersArriveExactly) {
    ASSERT_TRUE(server_->setLayout(GetParam()));
    type("", latin1Letters(), "");
    EXPECT_EQ(receiver_->text(), utf8Of1252(latin1Letters()));
}

INSTANTIATE_TEST_SUITE_P(Layouts, XtestLayouts, ::testing::Values("us", "fr", "de"),
                         [](const auto &info) { return std::string(info.param); });

}  // namespace
