// UTF-8 and UTF-16 at the Windows boundary: the backends keep UTF-8 texts, the system's "W"
// functions take UTF-16 (wchar_t is 16-bit there). Only the Windows backends include this.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace qel::wide {

// The UTF-16 form of a UTF-8 text; nothing when it is not valid UTF-8 or holds a zero (a name
// with a zero in it would name something else once it reached the system).
std::optional<std::wstring> fromUtf8(std::string_view utf8);

// The UTF-8 form of a UTF-16 text (an unpaired surrogate becomes U+FFFD).
std::string toUtf8(std::wstring_view text);

}  // namespace qel::wide
