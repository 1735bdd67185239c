// Text displays on a serial port: ADM (cleared with ESC "I" SYN, texts as they are) and IEE
// (cleared with FF, texts converted from Windows-1252 to the display's OEM code page). C++ face of
// QEL_AFFICHEUR_COM, TALK_ADM220 and TALK_IEE. Nothing is read back.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace qel {

// The OEM code page of IEE displays: $QEL_OEM_CODEPAGE when set and not empty (any name iconv
// knows, e.g. CP437, CP863), else CP850 (multilingual Latin-1, the DOS code page of French
// Windows). An unknown name falls back to CP850.
std::string oemCodePage();
constexpr std::string_view kDefaultOemCodePage = "CP850";

// Windows-1252 to the OEM code page, byte for byte: a character the code page lacks (or a byte
// Windows-1252 leaves undefined) becomes "?", so the length never changes.
std::string ansiToOem(std::string_view text);

int16_t talkAdm220(int port, std::string_view first, std::string_view second);
int16_t talkIee(int port, std::string_view first, std::string_view second);
// "ADM" or "IEE" (any letter case, trailing blanks ignored); 0 and nothing sent for another type.
int16_t afficheurCom(int port, std::string_view type, std::string_view first,
                     std::string_view second);

}  // namespace qel
