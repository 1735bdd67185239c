// Texts at the OS boundary: the library's texts are Windows-1252 bytes, Linux names files in
// UTF-8.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace qel {

// The UTF-8 form of a Windows-1252 text; nothing when it holds a byte that Windows-1252 leaves
// undefined (0x81, 0x8D, 0x8F, 0x90, 0x9D): such a name is refused, never mangled.
std::optional<std::string> utf8From1252(std::string_view text);

// A text argument of an export that names a file, a folder or a program (a path, a file name, a
// command line), as the caller gave it; nothing when it holds a zero byte within its length.
// The system reads a name only up to its first zero, so such a text would act on another file
// than the one given ("<folder>\0/other" deleting <folder>): every such export refuses it here,
// before anything is touched, and gives its documented failure result (qel/export.h).
std::optional<std::string_view> pathArgument(const char *text, int32_t len);

}  // namespace qel
