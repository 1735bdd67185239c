// Configuration entry points: a host program names the reader type ("INDALA", "DATAMARS",
// "MICROCODE", "HHP"; any letter case) and the library runs that type's command exchange. C++
// face of INIT_BASE and CONSULT_BASE.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "qel_util/serial/line_framing.h"

namespace qel {

constexpr size_t kCommandListMax = 1000;

// One exchange per line of the list (lines end with LF; trailing blanks removed; an empty line
// sends nothing and sets the status to 0). Returns the status of the last line.
int16_t initBase(int port, std::string_view type, std::string_view terminatorCodes,
                 std::string_view commands, PendingText &pending, std::string &result);
// One exchange (for "HHP" the whole consultation).
int16_t consultBase(int port, std::string_view type, std::string_view terminatorCodes,
                    std::string_view command, int32_t language, PendingText &pending,
                    std::string &result);

}  // namespace qel
