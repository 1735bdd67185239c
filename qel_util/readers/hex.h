// Bytes as hexadecimal text: two upper-case digits per byte, high digit first.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace qel {

int32_t convertHexToDec(std::string_view text);
std::string convertDecToHex(int32_t value);  // 2 characters; value taken modulo 256
int32_t dec(int32_t value);

}  // namespace qel
