// The resolver replayed through keymaps compiled by xkbcommon from layout names, without any X
// server: this is also how the uinput backend's layout handling is tested here.
#include "tapwire/keyboard/xkb_resolver.h"

#include <gtest/gtest.h>
#include <iconv.h>

#include <memory>
#include <ostream>
#include <string>

#include "tapwire/keyboard/keysyms_1252.h"
#include "tapwire/keyboard/vk_table.h"
#include "tests/tapwire/keyboard/xkb_keymaps.h"

namespace {

using tapwire::ModifierKeys;
using tapwire::Modifiers;
using tapwire::keyboard::virtualKey;
using tapwire::keyboard::XkbResolver;
using tapwire::keyboard::XkbStroke;
using tapwire::test::CompiledLayout;

constexpr Modifiers kNone = Modifiers::None;
constexpr Modifiers kShift = Modifiers::Shift;
constexpr Modifiers kAltGr = Modifiers::AltGr;
constexpr Modifiers kLevel5 = Modifiers::Level5;

// A keycode of 0 means no key here, since the tests pass 0 when the resolver found no stroke, and
// it maps to "(none)" without asking xkbcommon. A keycode the keymap has no name for also gives
// "(none)". Comparing XKB key names rather than keycode numbers keeps the expectations readable as
// places on the keyboard.
std::string keyName(const CompiledLayout &layout, xkb_keycode_t keycode) {
    const char *name = keycode ? xkb_keymap_key_get_name(layout.keymap, keycode) : nullptr;
    return name ? name : "(none)";
}

// --- Characters -----------------------------------------------------------------------------------

struct CharacterRow {
    const char *name;
    const char *layout;
    const char *variant;
    bool capsLock;
    // A byte of Windows-1252 rather than a code point: 0x80 is the euro sign in the German row, as
    // the round-trip test below confirms by converting the same bytes with utf8Of1252.
    unsigned char character;
    // Compared with keyName's result, so a row expecting no key holds the same "(none)" that
    // keyName gives for keycode 0.
    const char *key;  // XKB key name; "(none)" when the layout cannot type it
    Modifiers modifiers;
};
// gtest calls this overload to print a parameter, so failure messages show the row's name instead
// of the struct's raw bytes.
void PrintTo(const CharacterRow &row, std::ostream *os) { *os << row.name; }

class XkbResolverCharacters : public ::testing::TestWithParam<CharacterRow> {};

// The layout is compiled from names through the evdev rules. The resolver is asked for the byte,
// and the XKB name of the key it chose is compared. Modifiers are checked only when a stroke
// exists, so rows that expect "(none)" are judged by the key name alone.
TEST_P(XkbResolverCharacters, FindTheKeyAndModifiers) {
    const CharacterRow &row = GetParam();
    CompiledLayout layout(row.layout, row.variant);
    ASSERT_TRUE(layout.keymap) << row.layout;
    XkbResolver resolver(layout.keymap, 0);
    // Caps Lock is passed as locked modifiers rather than pressed, so the resolver chooses a
    // stroke for a keyboard whose Caps Lock is already on. For example, 'a' on us then resolves to
    // AC01 with no modifiers.
    const xkb_mod_mask_t locked = row.capsLock ? resolver.capsLockMask() : 0;
    const std::optional<XkbStroke> stroke = resolver.strokeForCharacter(row.character, locked);
    EXPECT_EQ(keyName(layout, stroke ? stroke->keycode : 0), row.key);
    if (stroke) {
        EXPECT_EQ(static_cast<int>(stroke->modifiers), static_cast<int>(row.modifiers));
    }
}

// The generator names each instance after its row, so row names must be unique and made only of
// letters, digits and underscores, as gtest requires.
INSTANTIATE_TEST_SUITE_P(
    Layouts, XkbResolverCharacters,
    ::testing::Values(
        CharacterRow{"UsLetter", "us", "", false, 'a', "AC01", kNone},
        CharacterRow{"UsCapital", "us", "", false, 'A', "AC01", kShift},
        CharacterRow{"UsAt", "us", "", false, '@', "AE02", kShift},
        CharacterRow{"UsQuote", "us", "", false, '"', "AC11", kShift},
        CharacterRow{"UsSlash", "us", "", false, '/', "AB10", kNone},
        CharacterRow{"UsSpace", "us", "", false, ' ', "SPCE", kNone},
        CharacterRow{"UsHasNoEacute", "us", "", false, 0xE9, "(none)", kNone},
        CharacterRow{"UsCarriageReturnIsEnter", "us", "", false, '\r', "RTRN", kNone},
        CharacterRow{"UsTab", "us", "", false, '\t', "TAB", kNone},
        CharacterRow{"GbAtIsOnTheQuoteKey", "gb", "", false, '@', "AC11", kShift},
        CharacterRow{"GbQuoteIsOnTheTwoKey", "gb", "", false, '"', "AE02", kShift},
        CharacterRow{"GbPound", "gb", "", false, 0xA3, "AE03", kShift},
        CharacterRow{"GbHash", "gb", "", false, '#', "BKSL", kNone},
        CharacterRow{"DeSlashIsShiftSeven", "de", "", false, '/', "AE07", kShift},
        CharacterRow{"DeZIsWhereUsHasY", "de", "", false, 'z', "AD06", kNone},
        CharacterRow{"DeAtNeedsAltGr", "de", "", false, '@', "AD01", kAltGr},
        CharacterRow{"DeBraceNeedsAltGr", "de", "", false, '{', "AE07", kAltGr},
        CharacterRow{"DeEuroOnAltGrE", "de", "", false, 0x80, "AD03", kAltGr},
        CharacterRow{"DeSharpS", "de", "", false, 0xDF, "AE11", kNone},
        CharacterRow{"DeUmlaut", "de", "", false, 0xE4, "AC11", kNone},
        CharacterRow{"FrDigitsNeedShift", "fr", "", false, '1', "AE01", kShift},
        CharacterRow{"FrZeroNeedsShift", "fr", "", false, '0', "AE10", kShift},
        CharacterRow{"FrAmpersandUnshifted", "fr", "", false, '&', "AE01", kNone},
        CharacterRow{"FrEacute", "fr", "", false, 0xE9, "AE02", kNone},
        CharacterRow{"FrAtNeedsAltGr", "fr", "", false, '@', "AE10", kAltGr},
        CharacterRow{"FrAIsWhereUsHasQ", "fr", "", false, 'a', "AD01", kNone},
        CharacterRow{"FrSharpSOnAltGrS", "fr", "", false, 0xDF, "AC02", kAltGr},
        CharacterRow{"FrHasNoAacuteCapital", "fr", "", false, 0xC1, "(none)", kNone},
        // Under Caps Lock a lower-case letter is typed as its capital, without Shift.
        CharacterRow{"UsCapsLockLetter", "us", "", true, 'a', "AC01", kNone},
        CharacterRow{"UsCapsLockDigit", "us", "", true, '1', "AE01", kNone},
        CharacterRow{"UsCapsLockPunctuation", "us", "", true, '!', "AE01", kShift},
        CharacterRow{"FrCapsLockEacuteIsItsCapital", "fr", "", true, 0xE9, "AE02", kNone},
        // Level 5 (Neo: the fourth row of symbols needs it together with level 3).
        CharacterRow{"NeoAltGrLetter", "de", "neo", false, '{', "AC03", kAltGr}),
    [](const auto &row) { return std::string(row.param.name); });

// The lookup is by keysym, not by Windows-1252 byte, because neither Greek alpha nor the "for all"
// sign has a byte in that set.
TEST(XkbResolverKeysyms, NeoLevelSevenNeedsAltGrAndLevel5) {
    CompiledLayout layout("de", "neo");
    ASSERT_TRUE(layout.keymap);
    XkbResolver resolver(layout.keymap, 0);
    // On Neo's A key: level 4 is Greek alpha (Shift + level 3), level 7 is "for all" (levels 3 and 5).
    const auto alpha = resolver.strokeFor(XKB_KEY_Greek_alpha);
    ASSERT_TRUE(alpha);
    EXPECT_EQ(keyName(layout, alpha->keycode), "AC03");
    EXPECT_EQ(static_cast<int>(alpha->modifiers), static_cast<int>(kShift | kAltGr));
    // Written as a Unicode keysym, the same form as the euro test below uses, since the test looks
    // it up by number.
    const auto forAll = resolver.strokeFor(0x1002200);
    ASSERT_TRUE(forAll);
    EXPECT_EQ(keyName(layout, forAll->keycode), "AC03");
    EXPECT_EQ(static_cast<int>(forAll->modifiers), static_cast<int>(kAltGr | kLevel5));
    // Neo puts its level-5 modifier on LSGT, the extra key beside the left Shift on 105-key
    // boards; us has none, as the modifier-key test shows.
    EXPECT_EQ(keyName(layout, resolver.modifierKey(ModifierKeys::Level5)), "LSGT");
}

TEST(XkbResolverKeysyms, AnotherKeysymOfTheSameCharacterIsFound) {
    CompiledLayout layout("de", "");
    XkbResolver resolver(layout.keymap, 0);
    // The layout has EuroSign; U+20AC written as a Unicode keysym is the same character.
    const auto named = resolver.strokeFor(XKB_KEY_EuroSign);
    const auto unicode = resolver.strokeFor(0x10020AC);
    ASSERT_TRUE(named);
    ASSERT_TRUE(unicode);
    // Both keysyms must resolve to the identical stroke. This means the resolver matches keysyms
    // by the character they stand for, not by their numeric value.
    EXPECT_EQ(*named, *unicode);
}

TEST(XkbResolverKeysyms, SecondLayoutOfAKeymapIsUsedWhenAskedFor) {
    CompiledLayout layout("us,de", "");
    XkbResolver us(layout.keymap, 0);
    XkbResolver de(layout.keymap, 1);
    // The us layout sits at index 0 and de at index 1 of "us,de". The same physical character z is
    // on AB01 for us and on AD06 (the QWERTY Y position) for de.
    EXPECT_EQ(keyName(layout, us.strokeForCharacter('z')->keycode), "AB01");
    EXPECT_EQ(keyName(layout, de.strokeForCharacter('z')->keycode), "AD06");
    // Index 7 is past the keymap's two layouts, so the resolver falls back to layout 0 and reports
    // that index.
    XkbResolver outOfRange(layout.keymap, 7);
    EXPECT_EQ(outOfRange.layout(), 0u);
}

// Every character a layout says it types is played back through an xkb_state the way a keyboard
// would press it (Caps Lock key, modifier keys, then the key), and must give that character.
class XkbResolverRoundTrip : public ::testing::TestWithParam<std::tuple<const char *, bool>> {};

TEST_P(XkbResolverRoundTrip, EveryResolvedCharacterTypesItself) {
    const auto [name, capsLock] = GetParam();
    CompiledLayout layout(name, "");
    ASSERT_TRUE(layout.keymap);
    XkbResolver resolver(layout.keymap, 0);
    const xkb_mod_mask_t locked = capsLock ? resolver.capsLockMask() : 0;
    int typed = 0;
    // Bytes 0x20 to 0xFF, so the C0 control bytes are left out. DEL (0x7F) and the high half are
    // still asked, and any of them the layout cannot reach is simply skipped.
    for (int b = 0x20; b < 0x100; ++b) {
        const auto byte = static_cast<unsigned char>(b);
        // Under Caps Lock the expected text is the byte's upper case: 'a' (0x61) must come out as
        // "A", matching how strokeForCharacter treats a locked Caps Lock.
        const std::string expected = tapwire::test::utf8Of1252(
            std::string(1, static_cast<char>(capsLock ? tapwire::keyboard::upperCase1252(byte) : byte)));
        const std::optional<XkbStroke> stroke = resolver.strokeForCharacter(byte, locked);
        // Only resolved bytes are counted and checked, so a layout lacking a character passes by
        // omission. The floor at the end keeps a resolver that resolves almost nothing from
        // passing.
        if (!stroke) continue;
        ++typed;
        EXPECT_EQ(tapwire::test::typeOnState(resolver, *stroke, capsLock), expected) << "byte " << b;
    }
    // 95 is the count of printable ASCII, 0x20 through 0x7E.
    EXPECT_GE(typed, 95) << "fewer characters than printable ASCII resolved";
}

// Four layouts times Caps Lock off and on give eight instances, named for example "de" and
// "deCapsLock".
INSTANTIATE_TEST_SUITE_P(Layouts, XkbResolverRoundTrip,
                         ::testing::Combine(::testing::Values("us", "gb", "de", "fr"), ::testing::Bool()),
                         [](const auto &row) {
                             return std::string(std::get<0>(row.param)) + (std::get<1>(row.param) ? "CapsLock" : "");
                         });

TEST(XkbResolverCoverage, UsAndGbTypeAllPrintableAscii) {
    for (const char *name : {"us", "gb"}) {
        CompiledLayout layout(name, "");
        XkbResolver resolver(layout.keymap, 0);
        // 0x20 to 0x7E inclusive: every printable ASCII character must resolve on these two
        // layouts, not merely 95 of the 224 bytes.
        for (int c = 0x20; c < 0x7F; ++c)
            EXPECT_TRUE(resolver.strokeForCharacter(static_cast<unsigned char>(c))) << name << " '" << char(c) << "'";
    }
}

// --- Named keys, modifier keys, spare keycodes ---------------------------------------------------

struct VirtualKeyRow {
    const char *name;
    const char *layout;
    // A virtual-key code in the form virtualKey takes it. Together with the extended flag it
    // selects the key, so 13 is Enter and extended 13 is keypad Enter.
    uint8_t vk;
    bool extended;
    const char *key;
};
void PrintTo(const VirtualKeyRow &row, std::ostream *os) { *os << row.name; }

class XkbResolverVirtualKeys : public ::testing::TestWithParam<VirtualKeyRow> {};

TEST_P(XkbResolverVirtualKeys, FindTheKeyTheUserChose) {
    const VirtualKeyRow &row = GetParam();
    CompiledLayout layout(row.layout, "");
    ASSERT_TRUE(layout.keymap);
    XkbResolver resolver(layout.keymap, 0);
    // keyFor returns keycode 0 when no key matches, and keyName turns that into "(none)".
    EXPECT_EQ(keyName(layout, resolver.keyFor(virtualKey(row.vk, row.extended))), row.key);
}

// The rows show letters following the layout's own label where the layout types them (A on fr is
// AD01) and following the key's place where it cannot (A on ru is AC01). OEM punctuation codes
// always follow the key's place.
INSTANTIATE_TEST_SUITE_P(
    Codes, XkbResolverVirtualKeys,
    ::testing::Values(VirtualKeyRow{"Enter", "us", 13, false, "RTRN"},
                      VirtualKeyRow{"KeypadEnterIsExtendedEnter", "us", 13, true, "KPEN"},
                      VirtualKeyRow{"Tab", "us", 9, false, "TAB"}, VirtualKeyRow{"Escape", "us", 27, false, "ESC"},
                      VirtualKeyRow{"Backspace", "us", 8, false, "BKSP"},
                      VirtualKeyRow{"F1", "us", 112, false, "FK01"}, VirtualKeyRow{"F12", "us", 123, false, "FK12"},
                      VirtualKeyRow{"F13IsNotTheMultimediaKeyInItsPlace", "us", 124, false, "(none)"},
                      VirtualKeyRow{"F24", "us", 135, false, "(none)"},
                      VirtualKeyRow{"Left", "us", 37, false, "LEFT"}, VirtualKeyRow{"Down", "us", 40, false, "DOWN"},
                      VirtualKeyRow{"Home", "us", 36, false, "HOME"}, VirtualKeyRow{"End", "us", 35, false, "END"},
                      VirtualKeyRow{"PageUp", "us", 33, false, "PGUP"},
                      VirtualKeyRow{"PageDown", "us", 34, false, "PGDN"},
                      VirtualKeyRow{"Insert", "us", 45, false, "INS"},
                      VirtualKeyRow{"Delete", "us", 46, false, "DELE"},
                      VirtualKeyRow{"Keypad0", "us", 96, false, "KP0"},
                      VirtualKeyRow{"Keypad9", "us", 105, false, "KP9"},
                      VirtualKeyRow{"KeypadPlus", "us", 107, false, "KPAD"},
                      VirtualKeyRow{"KeypadDivide", "us", 111, false, "KPDV"},
                      VirtualKeyRow{"RightCtrlIsExtendedCtrl", "us", 17, true, "RCTL"},
                      VirtualKeyRow{"LetterAOnQwerty", "us", 65, false, "AC01"},
                      VirtualKeyRow{"LetterAOnAzertyIsTheKeyLabelledA", "fr", 65, false, "AD01"},
                      VirtualKeyRow{"LetterZOnQwertz", "de", 90, false, "AD06"},
                      VirtualKeyRow{"LetterOnCyrillicGoesByPlace", "ru", 65, false, "AC01"},
                      VirtualKeyRow{"DigitOnAzertyIsTheDigitKey", "fr", 49, false, "AE01"},
                      VirtualKeyRow{"OemSlashGoesByPlace", "de", 191, false, "AB10"},
                      VirtualKeyRow{"OemSemicolonGoesByPlace", "fr", 186, false, "AC10"},
                      VirtualKeyRow{"Oem102", "de", 226, false, "LSGT"},
                      VirtualKeyRow{"RightAltOnGermanIsTheAltGrKey", "de", 165, false, "RALT"},
                      VirtualKeyRow{"MouseButtonHasNoKey", "us", 1, false, "(none)"},
                      VirtualKeyRow{"UnassignedCodeHasNoKey", "us", 0xE8, false, "(none)"}),
    [](const auto &row) { return std::string(row.param.name); });

TEST(XkbResolverModifierKeys, NameTheKeysThatAreModifiers) {
    struct Row {
        const char *layout;
        ModifierKeys key;
        const char *name;
    };
    const Row rows[] = {
        {"us", ModifierKeys::LeftShift, "LFSH"}, {"us", ModifierKeys::RightShift, "RTSH"},
        {"us", ModifierKeys::LeftCtrl, "LCTL"},  {"us", ModifierKeys::RightCtrl, "RCTL"},
        {"us", ModifierKeys::LeftAlt, "LALT"},   {"us", ModifierKeys::RightAlt, "RALT"},
        {"us", ModifierKeys::AltGr, "LVL3"},     {"us", ModifierKeys::Level5, "(none)"},
        {"de", ModifierKeys::AltGr, "RALT"},     {"fr", ModifierKeys::AltGr, "RALT"},
    };
    for (const Row &row : rows) {
        CompiledLayout layout(row.layout, "");
        XkbResolver resolver(layout.keymap, 0);
        const xkb_keycode_t keycode = resolver.modifierKey(row.key);
        EXPECT_EQ(keyName(layout, keycode), row.name) << row.layout << " " << static_cast<int>(row.key);
        // A found key must map back to the same role, so modifierKey and modifierKeyOf stay
        // inverse to each other for every role a layout has.
        if (keycode) {
            EXPECT_EQ(resolver.modifierKeyOf(keycode), row.key) << row.layout << " " << row.name;
        }
    }
    CompiledLayout us("us", "");
    XkbResolver resolver(us.keymap, 0);
    // A letter key carries no modifier role, so the reverse lookup gives None.
    EXPECT_EQ(resolver.modifierKeyOf(xkb_keymap_key_by_name(us.keymap, "AC01")), ModifierKeys::None);
}

// Spare keycodes are ones the keymap gives no layout at all, so whatever keysym is bound to them
// later cannot collide with a real key.
TEST(XkbResolverSpareKeys, UnusedKeycodesHaveNoSymbol) {
    CompiledLayout layout("us", "");
    XkbResolver resolver(layout.keymap, 0);
    const std::vector<xkb_keycode_t> unused = resolver.unusedKeycodes();
    ASSERT_FALSE(unused.empty());
    for (xkb_keycode_t kc : unused) EXPECT_EQ(xkb_keymap_num_layouts_for_key(layout.keymap, kc), 0u) << kc;
    // AC01 (the us A key) carries symbols and must therefore never be offered as spare.
    EXPECT_EQ(std::count(unused.begin(), unused.end(), xkb_keymap_key_by_name(layout.keymap, "AC01")), 0);
}

}  // namespace
