// Colours as the runtime names them: 32-bit values in the order 0x00BBGGRR, -1 for no colour.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace qel {

// A named colour (any letter case), a hexadecimal number written as digits followed by "H", or
// any expression the evaluator turns into a number; blank gives -1, a failed evaluation or a value
// outside the 32-bit range 0.
int32_t colourFromString(std::string_view text);
// The mixed-case name of a named colour, otherwise eight hexadecimal digits followed by "H".
std::string colourFromLong(int32_t colour);

}  // namespace qel
