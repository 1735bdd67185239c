// Application fonts: font files made available to the font queries of this process (fontconfig
// on Linux: font_system_linux.cpp, libfontconfig loaded with dlopen on first use; GDI private
// fonts on Windows: font_system_win32.cpp). Paths are UTF-8.
//
// fontconfig can add a file to the application fonts but not take one back: the files added are
// listed here, and removing one clears the application fonts and adds the others again. The list
// is the one state these functions keep; calls are serialised. GDI counts the adds of a file
// itself and needs no list.
#pragma once

#include <cstdint>
#include <string>

namespace qel::fonts {

// Adds the faces of a font file; the number of faces now available from it, 0 when the file is
// missing, is not a font, or fontconfig cannot be loaded.
int32_t addApplicationFont(const std::string &path);

// Removes a file added before (once for each time it was added); false when it was not added or
// fontconfig cannot be loaded.
bool removeApplicationFont(const std::string &path);

}  // namespace qel::fonts
