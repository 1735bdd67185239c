// Parameter lists, the yes-answer, binary digits and the pack and tray identifiers that the host
// programs scan or type. Everything is stateless.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "qel/utilities.h"

namespace qel {

constexpr size_t kFirstParameterMax = 499;
constexpr size_t kLastParameterMax = 7500;

// The parameter before the first comma outside parentheses (whole list when none), cut to 499.
std::string firstParameter(std::string_view list);
// The parameter after the last comma outside parentheses (whole list when none), cut to 7,500.
std::string lastParameter(std::string_view list);

// 1 when the answer, clipped and upper-cased (Windows-1252 accents included), followed by "*"
// occurs in "OUI*YES*S\xCD*JA*S\xCC*".
bool egaleOui(std::string_view answer);

// Digits read as binary weights from the right; saturates at the 32-bit limit.
int32_t binToInt(std::string_view bits);

// 'P' for packs, 'X' for trays.
enum class ItemKind : char { Pack = 'P', Tray = 'X' };

// The runtime's numeric test: blanks, an optional sign, digits with at most one decimal point,
// blanks; at least one digit.
bool isNumericText(std::string_view s);

bool isItem(std::string_view text, ItemKind kind);

struct ItemSplit {
    int result = 0;          // 1 when split
    bool touched = false;    // false: identifier and suffix must be left as they were
    std::string identifier;  // characters 1 to 11 (blank when not split)
    std::string suffix;      // characters 12 to 19 (blank when not split)
};
ItemSplit splitItem(std::string_view text, ItemKind kind);

// Kind letter + the item number in ten digits, blank-padded to 20; or the text itself padded.
std::string normaliseItem(std::string_view text, ItemKind kind);

struct SerialIdentity {
    int32_t kind = QEL_SERIAL_OTHER;  // or QEL_SERIAL_PACK, QEL_SERIAL_TRAY (qel/utilities.h)
    std::string identifier;
    std::string suffix;
};
SerialIdentity identifySerial(std::string_view serial);

}  // namespace qel
