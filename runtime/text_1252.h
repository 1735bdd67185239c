// Windows-1252 and UTF-8 at the OS boundary of the library: the ABI's texts are Windows-1252
// bytes, Linux file names are UTF-8. A path goes out converted, and a path that comes back is
// converted back or refused: never mangled.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace rt {

// Every byte maps to one character (the five bytes Windows-1252 leaves undefined map to the C1
// control of the same number, as Windows converts them), so the conversion never fails.
std::string utf8From1252(std::string_view bytes);

// The Windows-1252 bytes of a UTF-8 text; nothing when the text is not valid UTF-8 or holds a
// character that Windows-1252 does not have.
std::optional<std::string> cp1252FromUtf8(std::string_view utf8);

}  // namespace rt
