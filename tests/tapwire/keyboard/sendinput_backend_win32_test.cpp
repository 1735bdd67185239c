// The SendInput backend, driven by the real key queue, typing into an edit control of this test's
// own window. Under Wine the keys must go to a Wine window: Wine's SendInput does not reach the
// native X programs of the display.
#include "tapwire/keyboard/sendinput_backend_win32.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <ostream>
#include <string>

#include "tapwire/core/key_queue.h"
#include "tapwire/keyboard/backend_choice.h"
#include "tapwire/keyboard/keysyms_1252.h"

namespace {

using tapwire::KeyQueue;
using tapwire::Modifiers;
using tapwire::keyboard::SendInputBackend;

// Key events reach the window only through its thread's messages; this runs them until `done`
// holds, for at most a few seconds (the bound is there so that a failure ends the test, not to
// time anything).
template <typename Done>
bool runMessagesUntil(Done done) {
    const ULONGLONG deadline = GetTickCount64() + 10000;
    for (;;) {
        MSG msg;
        while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
            TranslateMessage(&msg);
            DispatchMessageW(&msg);
        }
        if (done()) return true;
        if (GetTickCount64() >= deadline) return false;
        MsgWaitForMultipleObjects(0, nullptr, FALSE, 20, QS_ALLINPUT);
    }
}

bool down(int virtualKey) { return (static_cast<unsigned short>(GetAsyncKeyState(virtualKey)) & 0x8000u) != 0; }

void press(WORD virtualKey, bool isDown) {
    INPUT input{};
    input.type = INPUT_KEYBOARD;
    input.ki.wVk = virtualKey;
    input.ki.wScan = static_cast<WORD>(MapVirtualKeyW(virtualKey, MAPVK_VK_TO_VSC));
    input.ki.dwFlags = isDown ? 0 : KEYEVENTF_KEYUP;
    ASSERT_EQ(SendInput(1, &input, sizeof input), 1u);
}

// Wine's ntdll names its version; Windows' does not.
bool underWine() {
    static const bool wine = GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "wine_get_version") != nullptr;
    return wine;
}

// The modifier held while a new test window takes the focus (TypingWindow::SetUp).
constexpr WORD kFocusMarker = VK_LSHIFT;

// What the edit control shows for a text of Windows-1252 bytes typed into it.
std::wstring shown(const std::string &text) {
    std::wstring wide;
    for (char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte == '\r') {
            wide += L"\r\n";  // Enter in a multi-line edit control
        } else {
            wide += static_cast<wchar_t>(tapwire::keyboard::codePointOf1252(byte));
        }
    }
    return wide;
}

// A window with a multi-line edit control that has the keyboard focus: it keeps Enter and Tab.
class TypingWindow : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        WNDCLASSW wc{};
        wc.lpfnWndProc = DefWindowProcW;
        wc.hInstance = GetModuleHandleW(nullptr);
        wc.lpszClassName = L"TapwireTypingTest";
        RegisterClassW(&wc);
    }

    void SetUp() override {
        // One typing test at a time across processes (CTest runs tests side by side): two test
        // windows would take the focus from each other, and the keys with it.
        turn_ = CreateMutexW(nullptr, FALSE, L"TapwireTypingTestTurn");
        ASSERT_NE(turn_, nullptr);
        const DWORD waited = WaitForSingleObject(turn_, 120000);
        ASSERT_TRUE(waited == WAIT_OBJECT_0 || waited == WAIT_ABANDONED) << "no turn to type";
        hasTurn_ = true;
        // Under Wine, the X11 driver sets the modifier keys to what the X server holds when it takes
        // in the X focus of a new window, which it does in its own time after the window is in
        // front: a modifier held through SendInput before that is let go. A marker modifier,
        // held here before the window exists, is let go by that very step; once it is up, the
        // focus has been taken in, and a Shift a test holds stays held.
        if (underWine()) press(kFocusMarker, true);
        window_ = CreateWindowExW(0, L"TapwireTypingTest", L"Typing test", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 10, 10,
                                  400, 300, nullptr, nullptr, GetModuleHandleW(nullptr), nullptr);
        ASSERT_NE(window_, nullptr) << "no window: is DISPLAY set? error " << GetLastError();
        edit_ = CreateWindowExW(0, L"EDIT", L"", WS_CHILD | WS_VISIBLE | ES_MULTILINE | ES_WANTRETURN | ES_AUTOVSCROLL,
                                0, 0, 380, 260, window_, nullptr, GetModuleHandleW(nullptr), nullptr);
        ASSERT_NE(edit_, nullptr);
        SetForegroundWindow(window_);
        SetFocus(edit_);
        ASSERT_TRUE(runMessagesUntil([&] { return GetForegroundWindow() == window_ && GetFocus() == edit_; }))
            << "the test window never came to the front";
        ASSERT_TRUE(runMessagesUntil([] { return !underWine() || !down(kFocusMarker); }))
            << "the X11 driver never took in the focus of the test window";
    }

    void TearDown() override {
        if (underWine() && down(kFocusMarker)) press(kFocusMarker, false);
        if (window_ != nullptr) DestroyWindow(window_);
        MSG msg;
        while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&msg);
        if (hasTurn_) ReleaseMutex(turn_);
        if (turn_ != nullptr) CloseHandle(turn_);
    }

    std::wstring text() const {
        wchar_t buffer[512] = {};
        const LRESULT n = SendMessageW(edit_, WM_GETTEXT, 512, reinterpret_cast<LPARAM>(buffer));
        return std::wstring(buffer, static_cast<size_t>(n));
    }

    void setText(const wchar_t *value) { SendMessageW(edit_, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(value)); }

    // Types a reading through the queue and waits until the edit control shows as many characters
    // as `expected`; they must be those.
    ::testing::AssertionResult typeAndRead(const std::string &prefix, const std::string &reading,
                                           const std::string &suffix, const std::wstring &expected) {
        if (!queue_.typeReading(prefix, reading, suffix)) return ::testing::AssertionFailure() << "refused";
        queue_.pump();
        if (!queue_.idle()) return ::testing::AssertionFailure() << "the queue is not done";
        // Once as many characters have arrived as expected, they are what arrived: a wrong one
        // fails at once instead of at the bound.
        if (!runMessagesUntil([&] { return text().size() >= expected.size(); }) || text() != expected)
            return ::testing::AssertionFailure() << "the edit control shows \"" << narrow(text()) << "\"";
        return ::testing::AssertionSuccess();
    }

    static std::string narrow(const std::wstring &wide) {
        std::string out;
        for (wchar_t c : wide) {
            if (c < 0x80) {
                out += static_cast<char>(c);
            } else {
                out += "\\u" + std::to_string(static_cast<unsigned>(c));
            }
        }
        return out;
    }

    HANDLE turn_ = nullptr;
    bool hasTurn_ = false;
    HWND window_ = nullptr;
    HWND edit_ = nullptr;
    SendInputBackend backend_;
    KeyQueue queue_{backend_};
};

struct TypingRow {
    const char *name;
    const char *prefix;
    std::string reading;
    const char *suffix;
    std::wstring expected;  // empty: what shown(reading) gives
};
void PrintTo(const TypingRow &row, std::ostream *os) { *os << row.name; }

class TypingIntoAnEditControl : public TypingWindow, public ::testing::WithParamInterface<TypingRow> {};

TEST_P(TypingIntoAnEditControl, ShowsTheReadingAndLeavesNoModifierDown) {
    const TypingRow &row = GetParam();
    const std::wstring expected = row.expected.empty() ? shown(row.reading) : row.expected;
    EXPECT_TRUE(typeAndRead(row.prefix, row.reading, row.suffix, expected));
    EXPECT_EQ(queue_.untypableCount(), 0u);
    EXPECT_EQ(backend_.refusedEvents(), 0u);
    for (int modifier : {VK_LSHIFT, VK_RSHIFT, VK_LCONTROL, VK_RCONTROL, VK_LMENU, VK_RMENU})
        EXPECT_FALSE(down(modifier)) << "virtual key " << modifier << " left down";
}

INSTANTIATE_TEST_SUITE_P(
    Readings, TypingIntoAnEditControl,
    ::testing::Values(
        TypingRow{"PlainAscii", "", "abc 123 xyz", "", L""},
        TypingRow{"ShiftedCharacters", "", "Hello World! @#$%^&*() _+{}:\"<>?~", "", L""},
        // é and € have no key on the US layout: Unicode packets.
        TypingRow{"AcuteAndEuro", "", "A\xE9\x80", "", L"A\u00E9\u20AC"},
        TypingRow{"CharactersTheLayoutLacks", "", "\xF1\xDF\xBF\xA9\x96\x9C", "", L"\u00F1\u00DF\u00BF\u00A9\u2013\u0153"},
        TypingRow{"MixedKeysAndPackets", "", "Caf\xE9 Cr\xE8me 5\x80", "", L"Caf\u00E9 Cr\u00E8me 5\u20AC"},
        TypingRow{"EnterBeforeTabAfter", "<13>", "12AB", "<9>", L"\r\n12AB\t"},
        TypingRow{"BackspaceAsSuffix", "", "abcd", "8", L"abc"},
        TypingRow{"ShiftEnterCode", "", "x", "269", L"x\r\n"},
        TypingRow{"EnterInsideTheReading", "", "ab\rcd", "", L""}),
    [](const auto &row) { return std::string(row.param.name); });

TEST_F(TypingWindow, CapsLockStillGivesTheReadingAsRead) {
    // Lower-case letters arrive as capitals under Caps Lock, as from the user's own keyboard;
    // capitals stay capitals, and so does a character sent as a Unicode packet.
    press(VK_CAPITAL, true);
    press(VK_CAPITAL, false);
    ASSERT_TRUE(runMessagesUntil([] { return (GetKeyState(VK_CAPITAL) & 1) != 0; }));
    ASSERT_TRUE(backend_.capsLock());
    const bool typed = typeAndRead("", "aB\xE9\xC9 1!", "", L"AB\u00C9\u00C9 1!");
    press(VK_CAPITAL, true);
    press(VK_CAPITAL, false);
    runMessagesUntil([] { return (GetKeyState(VK_CAPITAL) & 1) == 0; });
    EXPECT_TRUE(typed);
    EXPECT_FALSE(down(VK_LSHIFT));
}

TEST_F(TypingWindow, AShiftTheUserHoldsIsLetGoForTheReadingAndHeldAgainAfter) {
    // The window's focus has been taken in (SetUp): nothing lets the user's Shift go but the
    // backend, which must hold it again after the reading.
    press(VK_LSHIFT, true);  // the user's own Shift
    const bool heldBefore = down(VK_LSHIFT);
    const bool typed = typeAndRead("", "ab1", "", L"ab1");
    const bool heldAfter = down(VK_LSHIFT);
    press(VK_LSHIFT, false);
    runMessagesUntil([] { return !down(VK_LSHIFT); });
    EXPECT_TRUE(heldBefore);
    EXPECT_TRUE(typed) << "Shift was not let go for the unshifted keys";
    EXPECT_TRUE(heldAfter) << "the user's Shift was not given back";
}

// The test's own window is in the foreground: keys would go to this very process (Tapwire holds
// its readings then); a window of another process is someone else's.
TEST_F(TypingWindow, TellsWhoseWindowIsInTheForeground) {
    EXPECT_EQ(backend_.focusOwner(), tapwire::FocusOwner::ThisProcess);
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    wchar_t command[] = L"notepad.exe";
    ASSERT_TRUE(CreateProcessW(nullptr, command, nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &process));
    WaitForInputIdle(process.hProcess, 20000);
    HWND other = nullptr;
    const bool inFront = runMessagesUntil([&] {
        other = GetForegroundWindow();
        DWORD owner = 0;
        if (other) GetWindowThreadProcessId(other, &owner);
        if (owner != process.dwProcessId) {
            EnumWindows(
                [](HWND w, LPARAM p) -> BOOL {
                    DWORD id = 0;
                    GetWindowThreadProcessId(w, &id);
                    auto *info = reinterpret_cast<PROCESS_INFORMATION *>(p);
                    if (id != info->dwProcessId || !IsWindowVisible(w)) return TRUE;
                    SetForegroundWindow(w);
                    return FALSE;
                },
                reinterpret_cast<LPARAM>(&process));
            return false;
        }
        return true;
    });
    EXPECT_TRUE(inFront) << "the other program's window never came to the front";
    if (inFront) {
        EXPECT_EQ(backend_.focusOwner(), tapwire::FocusOwner::Other);
    }
    TerminateProcess(process.hProcess, 0);
    WaitForSingleObject(process.hProcess, 10000);
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
}

TEST_F(TypingWindow, TwoReadingsArriveInOrder) {
    ASSERT_TRUE(queue_.typeReading("", "first", "<13>"));
    ASSERT_TRUE(queue_.typeReading("", "SECOND\x80", "<13>"));
    queue_.pump();
    EXPECT_TRUE(runMessagesUntil([&] { return text() == L"first\r\nSECOND\u20AC\r\n"; })) << narrow(text());
}

// --- What the backend resolves, on the layout of the test window (US under Wine's Xvfb) -------

TEST_F(TypingWindow, ResolvesCharactersOnTheLayoutAndPacketsTheRest) {
    const auto a = backend_.resolveCharacter('a');
    const auto capitalA = backend_.resolveCharacter('A');
    ASSERT_TRUE(a && capitalA);
    EXPECT_EQ(a->key, capitalA->key);
    EXPECT_EQ(a->key.code & 0xFF, static_cast<uint32_t>('A'));
    EXPECT_EQ(a->modifiers, Modifiers::None);
    EXPECT_EQ(capitalA->modifiers, Modifiers::Shift);
    EXPECT_FALSE(SendInputBackend::isUnicodePacket(a->key));

    const auto euro = backend_.resolveCharacter(0x80);
    ASSERT_TRUE(euro);
    EXPECT_TRUE(SendInputBackend::isUnicodePacket(euro->key));
    EXPECT_EQ(euro->key.code & 0xFFFF, 0x20ACu);
    EXPECT_EQ(euro->modifiers, Modifiers::None);

    const auto enter = backend_.resolveCharacter('\n');
    ASSERT_TRUE(enter);
    EXPECT_EQ(enter->key.code & 0xFF, static_cast<uint32_t>(VK_RETURN));

    // Undefined in Windows-1252, and control bytes no key types: nothing.
    EXPECT_FALSE(backend_.resolveCharacter(0x81));
    EXPECT_FALSE(backend_.resolveCharacter(0x01));
    EXPECT_FALSE(backend_.resolveCharacter(0x7F));
}

struct VirtualKeyRow {
    const char *name;
    uint8_t virtualKey;
    bool extendedBit;
    bool sentExtended;
};
void PrintTo(const VirtualKeyRow &row, std::ostream *os) { *os << row.name; }

class SendInputVirtualKeys : public ::testing::TestWithParam<VirtualKeyRow> {};

TEST_P(SendInputVirtualKeys, AreExtendedAsTheKeyboardSendsThem) {
    SendInputBackend backend;
    const VirtualKeyRow &row = GetParam();
    const tapwire::Key key = backend.resolveVirtualKey(row.virtualKey, row.extendedBit);
    ASSERT_TRUE(key);
    EXPECT_EQ(key.code & 0xFF, row.virtualKey);
    EXPECT_EQ((key.code & SendInputBackend::kExtendedKey) != 0, row.sentExtended);
    EXPECT_FALSE(SendInputBackend::isUnicodePacket(key));
}

INSTANTIATE_TEST_SUITE_P(
    Codes, SendInputVirtualKeys,
    ::testing::Values(VirtualKeyRow{"Enter", VK_RETURN, false, false}, VirtualKeyRow{"KeypadEnter", VK_RETURN, true, true},
                      VirtualKeyRow{"Tab", VK_TAB, false, false}, VirtualKeyRow{"F5", VK_F5, false, false},
                      VirtualKeyRow{"CapsLockAlways", VK_CAPITAL, false, true},
                      VirtualKeyRow{"PrintScreenAlways", VK_SNAPSHOT, false, true},
                      VirtualKeyRow{"NumLockAlways", VK_NUMLOCK, false, true},
                      VirtualKeyRow{"ScrollLockAlways", VK_SCROLL, false, true},
                      VirtualKeyRow{"GreyLeftArrow", VK_LEFT, false, true},
                      VirtualKeyRow{"GreyDelete", VK_DELETE, false, true}),
    [](const auto &row) { return std::string(row.param.name); });

TEST(SendInputVirtualKeys, NoKeyForZeroAndTheNoneCode) {
    SendInputBackend backend;
    EXPECT_FALSE(backend.resolveVirtualKey(0, false));
    EXPECT_FALSE(backend.resolveVirtualKey(0xFF, false));
}

// --- The choice on Windows ------------------------------------------------------------------

TEST(KeyboardBackendChoiceWindows, AutomaticTakesSendInputAndTheLinuxBackendsSayTheyAreNotHere) {
    using tapwire::keyboard::BackendKind;
    const auto automatic = tapwire::keyboard::openKeyBackend(BackendKind::Automatic);
    ASSERT_TRUE(automatic.backend);
    EXPECT_EQ(automatic.description.rfind("Windows SendInput", 0), 0u) << automatic.description;
    EXPECT_TRUE(automatic.error.empty());

    for (const auto &[kind, name] : {std::pair{BackendKind::X11, "X11: "}, std::pair{BackendKind::Uinput, "uinput: "}}) {
        const auto chosen = tapwire::keyboard::openKeyBackend(kind);
        EXPECT_FALSE(chosen.backend);
        EXPECT_EQ(chosen.error, std::string(name) + "exists only on Linux; on Windows keys are typed with SendInput "
                                                    "(--keyboard=auto)");
    }
    const auto none = tapwire::keyboard::openKeyBackend(BackendKind::None);
    EXPECT_FALSE(none.backend);
    EXPECT_EQ(none.error, "keyboard output switched off (--keyboard=none)");
}

}  // namespace
