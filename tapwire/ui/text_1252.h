// Windows-1252 at the program's edge: the window, and the headless loop's standard output. The
// core keeps every text as Windows-1252 bytes (the settings file, readings, the log), Qt shows
// Unicode. Latin-1 is not the same code page: Windows-1252 puts the euro sign, typographic quotes,
// dashes, "Š", "Œ", "Ÿ" and a few more on 0x80-0x9F, where Latin-1 has control characters, so
// QString::fromLatin1 would show them wrongly.
#pragma once

#include <QString>
#include <string>
#include <string_view>

namespace tapwire::ui {

// Every byte maps to one character. The five bytes Windows-1252 leaves undefined (0x81, 0x8D,
// 0x8F, 0x90, 0x9D) map to the C1 control of the same number, as Windows itself converts them,
// so that no byte is lost on the way to the screen and back.
QString fromCp1252(std::string_view bytes);

// Every character Windows-1252 has maps back to its byte; any other character becomes `fallback`.
std::string toCp1252(const QString &text, char fallback = '?');

}  // namespace tapwire::ui
