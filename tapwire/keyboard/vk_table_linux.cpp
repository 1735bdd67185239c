#include "tapwire/keyboard/vk_table.h"

#include <linux/input-event-codes.h>
#include <xkbcommon/xkbcommon.h>

#include <array>

#include "tapwire/core/key_codes.h"

namespace tapwire::keyboard {
namespace {

struct Row {
    uint8_t vk;
    VirtualKey key;
};

constexpr VirtualKey named(uint32_t sym, uint16_t evdev, const char *position = nullptr) {
    return VirtualKey{sym, evdev, position, false};
}
constexpr VirtualKey placed(uint32_t sym, uint16_t evdev, const char *position) {
    return VirtualKey{sym, evdev, position, true};
}

// Everything but letters, digits, keypad digits and function keys, which follow simple patterns
// (see the table builder below).
constexpr Row kRows[] = {
    {0x03, named(XKB_KEY_Cancel, KEY_CANCEL)},
    {vk::kBack, named(XKB_KEY_BackSpace, KEY_BACKSPACE, "BKSP")},
    {vk::kTab, named(XKB_KEY_Tab, KEY_TAB, "TAB")},
    // Windows' Clear is the keypad 5 with Num Lock off.
    {vk::kClear, named(XKB_KEY_KP_Begin, KEY_KP5, "KP5")},
    {vk::kReturn, named(XKB_KEY_Return, KEY_ENTER, "RTRN")},
    {vk::kShift, named(XKB_KEY_Shift_L, KEY_LEFTSHIFT, "LFSH")},
    {vk::kControl, named(XKB_KEY_Control_L, KEY_LEFTCTRL, "LCTL")},
    {vk::kMenu, named(XKB_KEY_Alt_L, KEY_LEFTALT, "LALT")},
    {vk::kPause, named(XKB_KEY_Pause, KEY_PAUSE, "PAUS")},
    {vk::kCapital, named(XKB_KEY_Caps_Lock, KEY_CAPSLOCK, "CAPS")},
    {0x15, named(XKB_KEY_Hangul, KEY_HANGEUL, "HNGL")},    // Kana / Hangul
    {0x19, named(XKB_KEY_Hangul_Hanja, KEY_HANJA, "HJCV")},  // Hanja / Kanji
    {vk::kEscape, named(XKB_KEY_Escape, KEY_ESC, "ESC")},
    {0x1C, named(XKB_KEY_Henkan, KEY_HENKAN, "HENK")},      // Convert
    {0x1D, named(XKB_KEY_Muhenkan, KEY_MUHENKAN, "MUHE")},  // NonConvert
    {0x1F, named(XKB_KEY_Mode_switch, 0)},                  // ModeChange
    {vk::kSpace, named(XKB_KEY_space, KEY_SPACE, "SPCE")},
    {vk::kPrior, named(XKB_KEY_Prior, KEY_PAGEUP, "PGUP")},
    {vk::kNext, named(XKB_KEY_Next, KEY_PAGEDOWN, "PGDN")},
    {vk::kEnd, named(XKB_KEY_End, KEY_END, "END")},
    {vk::kHome, named(XKB_KEY_Home, KEY_HOME, "HOME")},
    {vk::kLeft, named(XKB_KEY_Left, KEY_LEFT, "LEFT")},
    {vk::kUp, named(XKB_KEY_Up, KEY_UP, "UP")},
    {vk::kRight, named(XKB_KEY_Right, KEY_RIGHT, "RGHT")},
    {vk::kDown, named(XKB_KEY_Down, KEY_DOWN, "DOWN")},
    {0x29, named(XKB_KEY_Select, KEY_SELECT)},
    {0x2A, named(XKB_KEY_Print, KEY_PRINT)},  // VK_PRINT, older than Print Screen
    {0x2B, named(XKB_KEY_Execute, 0)},
    {vk::kSnapshot, named(XKB_KEY_Print, KEY_SYSRQ, "PRSC")},
    {vk::kInsert, named(XKB_KEY_Insert, KEY_INSERT, "INS")},
    {vk::kDelete, named(XKB_KEY_Delete, KEY_DELETE, "DELE")},
    {0x2F, named(XKB_KEY_Help, KEY_HELP)},
    {vk::kLWin, named(XKB_KEY_Super_L, KEY_LEFTMETA, "LWIN")},
    {vk::kRWin, named(XKB_KEY_Super_R, KEY_RIGHTMETA, "RWIN")},
    {vk::kApps, named(XKB_KEY_Menu, KEY_COMPOSE, "COMP")},
    {0x5F, named(XKB_KEY_XF86Sleep, KEY_SLEEP)},
    {vk::kMultiply, named(XKB_KEY_KP_Multiply, KEY_KPASTERISK, "KPMU")},
    {vk::kAdd, named(XKB_KEY_KP_Add, KEY_KPPLUS, "KPAD")},
    {vk::kSeparator, named(XKB_KEY_KP_Separator, KEY_KPCOMMA)},
    {vk::kSubtract, named(XKB_KEY_KP_Subtract, KEY_KPMINUS, "KPSU")},
    {vk::kDecimal, named(XKB_KEY_KP_Decimal, KEY_KPDOT, "KPDL")},
    {vk::kDivide, named(XKB_KEY_KP_Divide, KEY_KPSLASH, "KPDV")},
    {vk::kNumLock, named(XKB_KEY_Num_Lock, KEY_NUMLOCK, "NMLK")},
    {vk::kScroll, named(XKB_KEY_Scroll_Lock, KEY_SCROLLLOCK, "SCLK")},
    {vk::kLShift, named(XKB_KEY_Shift_L, KEY_LEFTSHIFT, "LFSH")},
    {vk::kRShift, named(XKB_KEY_Shift_R, KEY_RIGHTSHIFT, "RTSH")},
    {vk::kLControl, named(XKB_KEY_Control_L, KEY_LEFTCTRL, "LCTL")},
    {vk::kRControl, named(XKB_KEY_Control_R, KEY_RIGHTCTRL, "RCTL")},
    {vk::kLMenu, named(XKB_KEY_Alt_L, KEY_LEFTALT, "LALT")},
    {vk::kRMenu, named(XKB_KEY_Alt_R, KEY_RIGHTALT, "RALT")},
    {0xA6, named(XKB_KEY_XF86Back, KEY_BACK)},
    {0xA7, named(XKB_KEY_XF86Forward, KEY_FORWARD)},
    {0xA8, named(XKB_KEY_XF86Refresh, KEY_REFRESH)},
    {0xA9, named(XKB_KEY_XF86Stop, KEY_STOP)},
    {0xAA, named(XKB_KEY_XF86Search, KEY_SEARCH)},
    {0xAB, named(XKB_KEY_XF86Favorites, KEY_BOOKMARKS)},
    {0xAC, named(XKB_KEY_XF86HomePage, KEY_HOMEPAGE)},
    {0xAD, named(XKB_KEY_XF86AudioMute, KEY_MUTE)},
    {0xAE, named(XKB_KEY_XF86AudioLowerVolume, KEY_VOLUMEDOWN)},
    {0xAF, named(XKB_KEY_XF86AudioRaiseVolume, KEY_VOLUMEUP)},
    {0xB0, named(XKB_KEY_XF86AudioNext, KEY_NEXTSONG)},
    {0xB1, named(XKB_KEY_XF86AudioPrev, KEY_PREVIOUSSONG)},
    {0xB2, named(XKB_KEY_XF86AudioStop, KEY_STOPCD)},
    {0xB3, named(XKB_KEY_XF86AudioPlay, KEY_PLAYPAUSE)},
    {0xB4, named(XKB_KEY_XF86Mail, KEY_MAIL)},
    {0xB5, named(XKB_KEY_XF86AudioMedia, KEY_MEDIA)},
    {0xB6, named(XKB_KEY_XF86MyComputer, KEY_COMPUTER)},
    {0xB7, named(XKB_KEY_XF86Calculator, KEY_CALC)},
    {vk::kOem1, placed(XKB_KEY_semicolon, KEY_SEMICOLON, "AC10")},
    {vk::kOemPlus, placed(XKB_KEY_equal, KEY_EQUAL, "AE12")},
    {vk::kOemComma, placed(XKB_KEY_comma, KEY_COMMA, "AB08")},
    {vk::kOemMinus, placed(XKB_KEY_minus, KEY_MINUS, "AE11")},
    {vk::kOemPeriod, placed(XKB_KEY_period, KEY_DOT, "AB09")},
    {vk::kOem2, placed(XKB_KEY_slash, KEY_SLASH, "AB10")},
    {vk::kOem3, placed(XKB_KEY_grave, KEY_GRAVE, "TLDE")},
    {0xC1, placed(XKB_KEY_slash, KEY_RO, "AB11")},  // ABNT_C1, the Brazilian key right of the period
    {vk::kOem4, placed(XKB_KEY_bracketleft, KEY_LEFTBRACE, "AD11")},
    {vk::kOem5, placed(XKB_KEY_backslash, KEY_BACKSLASH, "BKSL")},
    {vk::kOem6, placed(XKB_KEY_bracketright, KEY_RIGHTBRACE, "AD12")},
    {vk::kOem7, placed(XKB_KEY_apostrophe, KEY_APOSTROPHE, "AC11")},
    {vk::kOem102, placed(XKB_KEY_less, KEY_102ND, "LSGT")},
    {0xFA, named(XKB_KEY_XF86AudioPlay, KEY_PLAY)},  // Play
    {0xFE, named(XKB_KEY_Clear, KEY_CLEAR)},         // OEM_Clear
};

// Letters in the order of the alphabet, with their place on a US keyboard.
constexpr uint16_t kLetterCodes[26] = {KEY_A, KEY_B, KEY_C, KEY_D, KEY_E, KEY_F, KEY_G, KEY_H, KEY_I,
                                       KEY_J, KEY_K, KEY_L, KEY_M, KEY_N, KEY_O, KEY_P, KEY_Q, KEY_R,
                                       KEY_S, KEY_T, KEY_U, KEY_V, KEY_W, KEY_X, KEY_Y, KEY_Z};
constexpr const char *kLetterPlaces[26] = {"AC01", "AB05", "AB03", "AC03", "AD03", "AC04", "AC05",
                                           "AC06", "AD08", "AC07", "AC08", "AC09", "AB07", "AB06",
                                           "AD09", "AD10", "AD01", "AD04", "AC02", "AD05", "AD07",
                                           "AB04", "AD02", "AB02", "AD06", "AB01"};
constexpr uint16_t kDigitCodes[10] = {KEY_0, KEY_1, KEY_2, KEY_3, KEY_4, KEY_5, KEY_6, KEY_7, KEY_8, KEY_9};
constexpr const char *kDigitPlaces[10] = {"AE10", "AE01", "AE02", "AE03", "AE04",
                                          "AE05", "AE06", "AE07", "AE08", "AE09"};
constexpr uint16_t kKeypadCodes[10] = {KEY_KP0, KEY_KP1, KEY_KP2, KEY_KP3, KEY_KP4,
                                       KEY_KP5, KEY_KP6, KEY_KP7, KEY_KP8, KEY_KP9};
constexpr const char *kKeypadPlaces[10] = {"KP0", "KP1", "KP2", "KP3", "KP4", "KP5", "KP6", "KP7", "KP8", "KP9"};
constexpr uint16_t kFunctionCodes[24] = {KEY_F1,  KEY_F2,  KEY_F3,  KEY_F4,  KEY_F5,  KEY_F6,  KEY_F7,  KEY_F8,
                                         KEY_F9,  KEY_F10, KEY_F11, KEY_F12, KEY_F13, KEY_F14, KEY_F15, KEY_F16,
                                         KEY_F17, KEY_F18, KEY_F19, KEY_F20, KEY_F21, KEY_F22, KEY_F23, KEY_F24};
// F13-F24 have no place: xkeyboard-config gives those keys multimedia symbols (XF86Tools, ...), so
// the X11 backend types them with their own keysym on a spare keycode instead.
constexpr const char *kFunctionPlaces[24] = {"FK01", "FK02", "FK03", "FK04", "FK05", "FK06", "FK07", "FK08",
                                             "FK09", "FK10", "FK11", "FK12", nullptr, nullptr, nullptr, nullptr,
                                             nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};

struct Table {
    std::array<VirtualKey, 256> keys{};
    constexpr Table() {
        for (const Row &r : kRows) keys[r.vk] = r.key;
        for (uint32_t i = 0; i < 26; ++i) keys[vk::kA + i] = named(XKB_KEY_a + i, kLetterCodes[i], kLetterPlaces[i]);
        for (uint32_t i = 0; i < 10; ++i) {
            keys[vk::k0 + i] = named(XKB_KEY_0 + i, kDigitCodes[i], kDigitPlaces[i]);
            keys[vk::kNumpad0 + i] = named(XKB_KEY_KP_0 + i, kKeypadCodes[i], kKeypadPlaces[i]);
        }
        for (uint32_t i = 0; i < 24; ++i) keys[vk::kF1 + i] = named(XKB_KEY_F1 + i, kFunctionCodes[i], kFunctionPlaces[i]);
    }
};
constexpr Table kTable;

}  // namespace

VirtualKey virtualKey(uint8_t code, bool extended) {
    if (extended) {
        switch (code) {
            case vk::kReturn: return named(XKB_KEY_KP_Enter, KEY_KPENTER, "KPEN");
            case vk::kControl: return named(XKB_KEY_Control_R, KEY_RIGHTCTRL, "RCTL");
            case vk::kMenu: return named(XKB_KEY_Alt_R, KEY_RIGHTALT, "RALT");
            default: break;
        }
    }
    return kTable.keys[code];
}

}  // namespace tapwire::keyboard
