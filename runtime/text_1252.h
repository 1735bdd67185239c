// Windows-1252 and UTF-8 at the OS boundary of the library: the ABI's texts are Windows-1252
// bytes, Linux file names are UTF-8. A path goes out converted, and a path that comes back is
// converted back or refused: never mangled.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace rt {

// The Unicode character of a Windows-1252 byte: Latin-1 but for 0x80-0x9F, the code page's own
// (the euro sign, the typographic quotes and dashes, ...). 0 for the five bytes it leaves
// undefined (0x81, 0x8D, 0x8F, 0x90, 0x9D). The one table of the code page, for the library and
// Tapwire alike.
char32_t charOf1252(unsigned char byte);

// The Windows-1252 byte of a character; nothing when the code page has none. The C1 control of an
// undefined byte's number gives that byte back, as Windows converts them.
std::optional<char> byteOf1252(char32_t c);

// Every byte maps to one character (the five bytes Windows-1252 leaves undefined map to the C1
// control of the same number, as Windows converts them), so the conversion never fails.
std::string utf8From1252(std::string_view bytes);

// The Windows-1252 bytes of a UTF-8 text; nothing when the text is not valid UTF-8 or holds a
// character that Windows-1252 does not have.
std::optional<std::string> cp1252FromUtf8(std::string_view utf8);

}  // namespace rt
