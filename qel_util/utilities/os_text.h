// Texts at the OS boundary: the library's texts are Windows-1252 bytes, Linux names files in
// UTF-8.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace qel {

// The UTF-8 form of a Windows-1252 text; nothing when it holds a byte that Windows-1252 leaves
// undefined (0x81, 0x8D, 0x8F, 0x90, 0x9D): such a name is refused, never mangled.
std::optional<std::string> utf8From1252(std::string_view text);

}  // namespace qel
