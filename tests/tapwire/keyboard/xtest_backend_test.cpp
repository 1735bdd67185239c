// The X11 backend end to end: readings go through the key queue and a real X server (Xvfb) into a
// focused receiver window, which records what a program would read.
#include "tapwire/keyboard/xtest_backend.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <ostream>
#include <string>

#include "runtime/clock.h"
#include "tapwire/core/key_queue.h"
#include "tests/tapwire/keyboard/x_session.h"
#include "tests/tapwire/keyboard/xkb_keymaps.h"

namespace {

using tapwire::KeyQueue;
using tapwire::keyboard::XtestBackend;
using tapwire::test::Receiver;
using tapwire::test::User;
using tapwire::test::XServer;
using tapwire::test::utf8Of1252;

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

class XtestTyping : public ::testing::Test {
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
std::unique_ptr<XServer> XtestTyping::server_;
std::string XtestTyping::serverError_;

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

class XtestQueueCases : public XtestTyping, public ::testing::WithParamInterface<QueueRow> {};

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
    [](const auto &row) { return std::string(row.param.name); });

// --- The user holding a modifier key during a reading ---------------------------------------------

struct HeldRow {
    const char *name;
    KeySym held;
    const char *prefix;
    const char *reading;
    const char *suffix;
    const char *keys;
    const char *text;
};
void PrintTo(const HeldRow &row, std::ostream *os) { *os << row.name; }

class XtestHeldModifiers : public XtestTyping, public ::testing::WithParamInterface<HeldRow> {};

TEST_P(XtestHeldModifiers, AreLetGoWhereInTheWayAndGivenBack) {
    const HeldRow &row = GetParam();
    user_->key(row.held, true);
    forgetUsersKeys();
    type(row.prefix, row.reading, row.suffix);
    EXPECT_EQ(receiver_->keys(), row.keys);
    EXPECT_EQ(receiver_->text(), row.text);
    EXPECT_TRUE(user_->isDown(row.held)) << "the user's key must be down again after the reading";
    user_->key(row.held, false);
}

INSTANTIATE_TEST_SUITE_P(
    Users, XtestHeldModifiers,
    ::testing::Values(HeldRow{"ShiftLetGoForUnshiftedKeys", XK_Shift_L, "<13>", "12AB", "<9>",
                              "Shift_L- <Return> 1 2 Shift_L+ A B Shift_L- <Tab> Shift_L+", "12AB"},
                      HeldRow{"RightShiftKeptForCapitals", XK_Shift_R, "", "Ab", "", "A Shift_R- b Shift_R+", "Ab"},
                      HeldRow{"CtrlLetGoSoNoShortcutFires", XK_Control_L, "", "ab", "",
                              "Control_L- a b Control_L+", "ab"}),
    [](const auto &row) { return std::string(row.param.name); });

TEST_F(XtestTyping, KeysPressedForTheReadingAreAllUpAfterIt) {
    type("", "A@", "");
    EXPECT_EQ(receiver_->text(), "A@");
    for (KeySym k : std::initializer_list<KeySym>{XK_Shift_L, XK_Shift_R, XK_Control_L, XK_Alt_L, XK_ISO_Level3_Shift, XK_2, XK_a})
        EXPECT_FALSE(user_->isDown(k)) << XKeysymToString(k);
}

// --- Every character on several layouts -----------------------------------------------------------

class XtestLayouts : public XtestTyping, public ::testing::WithParamInterface<const char *> {};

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
                         [](const auto &row) { return std::string(row.param); });

// --- Stored key codes ---------------------------------------------------------------------------

struct CodeRow {
    const char *name;
    const char *code;
    const char *keys;
};
void PrintTo(const CodeRow &row, std::ostream *os) { *os << row.name; }

class XtestKeyCodes : public XtestTyping, public ::testing::WithParamInterface<CodeRow> {};

TEST_P(XtestKeyCodes, PressTheKeyWithTheCodesModifiers) {
    type(GetParam().code, "", "");
    EXPECT_EQ(receiver_->keys(), GetParam().keys);
    EXPECT_EQ(queue_->untypableCount(), 0u);
}

INSTANTIATE_TEST_SUITE_P(
    Codes, XtestKeyCodes,
    ::testing::Values(CodeRow{"Enter", "<13>", "<Return>"}, CodeRow{"KeypadEnter", "2061", "<KP_Enter>"},
                      CodeRow{"ShiftEnter", "269", "Shift_L+ <Return> Shift_L-"},
                      CodeRow{"CtrlA", "577", "Control_L+ <a> Control_L-"},
                      CodeRow{"AltF4", "1139", "Alt_L+ <F4> Alt_L-"}, CodeRow{"F5", "116", "<F5>"},
                      CodeRow{"F13OnASpareKeycode", "124", "<F13>"}, CodeRow{"Home", "36", "<Home>"},
                      CodeRow{"Delete", "46", "<Delete>"}, CodeRow{"Right", "39", "<Right>"},
                      CodeRow{"Backspace", "8", "<BackSpace>"}, CodeRow{"LetterA", "65", "a"},
                      CodeRow{"Digit1", "49", "1"}, CodeRow{"OemMinus", "189", "-"},
                      CodeRow{"ShiftWithoutKey", "256", "Shift_L+ Shift_L-"}),
    [](const auto &row) { return std::string(row.param.name); });

// --- Characters the layout lacks -------------------------------------------------------------------

TEST_F(XtestTyping, CharacterTheLayoutLacksArrivesThroughASpareKeycodeThatIsGivenBack) {
    rt::ManualClock clock;
    rt::ScopedClock useClock(clock);
    const auto before = user_->keyboardMapping();
    type("", "a\x80" "b", "");  // the euro sign, which a US layout has no key for
    EXPECT_EQ(receiver_->text(), "a\u20AC" "b");
    EXPECT_EQ(queue_->untypableCount(), 0u);
    EXPECT_EQ(backend_->boundSpareCount(), 1u) << "kept for receivers that read the mapping late";

    // Once the hold has passed, the next reading gives the spare back before typing.
    clock.advance(60);  // hundredths
    type("", "x", "");
    EXPECT_EQ(receiver_->text(), "a\u20AC" "bx");
    EXPECT_EQ(backend_->boundSpareCount(), 0u);
    EXPECT_EQ(user_->keyboardMapping(), before);
}

TEST_F(XtestTyping, SpareKeycodesAreGivenBackWhenTheBackendCloses) {
    const auto before = user_->keyboardMapping();
    type("", "\x80\xE9", "");
    EXPECT_EQ(receiver_->text(), "\u20AC\u00E9");
    EXPECT_NE(user_->keyboardMapping(), before);
    backend_.reset();
    queue_.reset();
    EXPECT_EQ(user_->keyboardMapping(), before);
}

TEST_F(XtestTyping, SpareTakenOverByAnotherProgramIsNotEmptied) {
    rt::ManualClock clock;
    rt::ScopedClock useClock(clock);
    const auto before = user_->keyboardMapping();
    type("", "\x80", "");
    const auto bound = user_->keyboardMapping();
    ASSERT_EQ(bound.size(), before.size());
    size_t spare = 0;
    while (spare < bound.size() && bound[spare] == before[spare]) ++spare;
    ASSERT_LT(spare, bound.size()) << "no keycode was bound for the euro sign";
    ASSERT_FALSE(bound[spare].empty());
    EXPECT_EQ(bound[spare][0], static_cast<KeySym>(XK_EuroSign));

    // Another program puts a symbol of its own on that keycode while we still hold it.
    const auto keycode = static_cast<KeyCode>(spare + static_cast<size_t>(user_->firstKeycode()));
    user_->bind(keycode, XK_F35);
    clock.advance(60);
    type("", "x", "");
    EXPECT_EQ(receiver_->text(), "\u20AC" "x");
    EXPECT_EQ(backend_->boundSpareCount(), 0u);
    const auto after = user_->keyboardMapping();
    ASSERT_FALSE(after[spare].empty()) << "the other program's symbol was emptied";
    EXPECT_EQ(after[spare][0], static_cast<KeySym>(XK_F35));
}

TEST_F(XtestTyping, CapsLockGivesTheCapitalOnASpareKeycode) {
    user_->tap(XK_Caps_Lock);
    forgetUsersKeys();
    type("", "\xE9\xC9", "");  // é and É: both arrive as É under Caps Lock
    EXPECT_EQ(receiver_->text(), "\u00C9\u00C9");
    user_->tap(XK_Caps_Lock);
}

// --- Layout changes --------------------------------------------------------------------------------

TEST_F(XtestTyping, LayoutChangeBetweenTwoReadingsIsFollowed) {
    type("", "zy@/", "");
    EXPECT_EQ(receiver_->keys(), "z y Shift_L+ @ Shift_L- /");
    ASSERT_TRUE(server_->setLayout("de"));
    type("", "zy@/", "");
    EXPECT_EQ(receiver_->text(), "zy@/zy@/");
    // On the German layout "@" is AltGr+Q and "/" is Shift+7.
    EXPECT_EQ(receiver_->keys(),
              "z y Shift_L+ @ Shift_L- / z y ISO_Level3_Shift+ @ ISO_Level3_Shift- Shift_L+ / Shift_L-");
    ASSERT_TRUE(server_->setLayout("fr"));
    type("", "a1", "");
    EXPECT_EQ(receiver_->text(), "zy@/zy@/a1");
}

// Whose window has the focus, as the backend tells it from the window's _NET_WM_PID (and
// WM_CLIENT_MACHINE): the program's own window, another program's, or a window that names no
// program.
TEST_F(XtestTyping, TellsWhoseWindowHasTheFocus) {
    char host[256] = {};
    gethostname(host, sizeof host - 1);
    struct Row {
        const char *name;
        long pid;              // 0: none
        const char *machine;   // nullptr: none
        tapwire::FocusOwner owner;
    };
    const Row rows[] = {
        {"this process", static_cast<long>(getpid()), host, tapwire::FocusOwner::ThisProcess},
        {"this process, no machine named", static_cast<long>(getpid()), nullptr, tapwire::FocusOwner::ThisProcess},
        {"another process", static_cast<long>(getppid()), host, tapwire::FocusOwner::Other},
        {"our number on another machine", static_cast<long>(getpid()), "elsewhere.invalid", tapwire::FocusOwner::Other},
        {"no program named", 0, nullptr, tapwire::FocusOwner::Unknown},
    };
    Display *d = XOpenDisplay(server_->name().c_str());
    ASSERT_TRUE(d);
    for (const Row &r : rows) {
        SCOPED_TRACE(r.name);
        const Window top = XCreateSimpleWindow(d, DefaultRootWindow(d), 0, 0, 100, 100, 0, 0, 0);
        // The focus on a subwindow of the top level, as toolkits with native child windows do.
        const Window inner = XCreateSimpleWindow(d, top, 0, 0, 50, 50, 0, 0, 0);
        if (r.pid != 0) {
            const unsigned long pid = static_cast<unsigned long>(r.pid);
            XChangeProperty(d, top, XInternAtom(d, "_NET_WM_PID", False), XA_CARDINAL, 32, PropModeReplace,
                            reinterpret_cast<const unsigned char *>(&pid), 1);
        }
        if (r.machine) {
            XChangeProperty(d, top, XInternAtom(d, "WM_CLIENT_MACHINE", False), XA_STRING, 8, PropModeReplace,
                            reinterpret_cast<const unsigned char *>(r.machine), static_cast<int>(std::strlen(r.machine)));
        }
        XMapWindow(d, top);
        XMapWindow(d, inner);
        XSync(d, False);
        ASSERT_TRUE(tapwire::test::waitViewable(d, inner));
        XSetInputFocus(d, inner, RevertToPointerRoot, CurrentTime);
        XSync(d, False);
        EXPECT_EQ(backend_->focusOwner(), r.owner);
        XDestroyWindow(d, top);
        XSync(d, False);
    }
    XCloseDisplay(d);
}

// The X server goes away under a backend (the user logs out): the process goes on, the backend
// says its connection is lost and the server unreachable, and once a server is there again on
// the same display it connects to it, a second after its last try, and types there. The second is
// the replaceable clock's: no waiting on the real one.
TEST(XtestServerGone, TheBackendOutlivesItsServerAndConnectsToTheNextOne) {
    rt::ManualClock clock;
    rt::ScopedClock useClock(clock);
    std::string error;
    std::unique_ptr<XServer> server = XServer::start(error);
    ASSERT_TRUE(server) << error;
    const int number = server->number();
    std::unique_ptr<XtestBackend> backend = XtestBackend::open(server->name(), error);
    ASSERT_TRUE(backend) << error;
    EXPECT_TRUE(backend->available());

    server.reset();  // killed and waited for
    backend->beginBurst();  // a round trip: Xlib finds the connection broken
    backend->flush();
    EXPECT_TRUE(backend->connectionLost());
    EXPECT_FALSE(backend->available());  // closes the broken connection: its last try
    EXPECT_FALSE(backend->capsLock());  // every call on a lost connection is harmless

    server = XServer::startOn(number);
    ASSERT_TRUE(server);
    std::unique_ptr<Receiver> receiver = Receiver::open(server->name(), error);
    ASSERT_TRUE(receiver) << error;
    // Asked once a second at most: the server is there, but not yet tried again...
    clock.advance(99);
    EXPECT_FALSE(backend->available());
    // ...and tried, and connected, when the second is up.
    clock.advance(1);
    ASSERT_TRUE(backend->available());
    EXPECT_FALSE(backend->connectionLost());
    KeyQueue queue(*backend);
    ASSERT_TRUE(queue.typeReading("", "back", "<13>"));
    while (!queue.idle()) queue.pump();
    EXPECT_TRUE(receiver->waitForText([](const std::string &t) { return t == "back"; }));
    receiver.reset();
}

}  // namespace
