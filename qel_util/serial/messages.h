// The library's message table: every user-visible text is stored in French (Windows-1252) and
// translated on demand to the caller's language.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace qel {

enum Language : int32_t { kFrench = 1, kEnglish = 2 };

// The English text of a French message for language 2; the French text as passed for 1 and 3-6
// (and, as no caller passes another code, for any other language too). "ERREUR" for a text that
// is not in the table, whatever the language. Trailing blanks of the French text do not count.
std::string commMessageText(int32_t language, std::string_view french);

// French texts of the open-stage codes 0-8 (empty for any other code) and of the line-stage codes.
std::string_view openStageText(int code);
std::string_view lineStageText(int code);

// "<COM initialization error:> <code>|<reason>" in the caller's language.
std::string comInitErrorMessage(int32_t language, int code, std::string_view frenchReason);

}  // namespace qel
