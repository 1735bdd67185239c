// Terminator codes ("13&10") and the replacement routines used to frame and de-duplicate
// readings. Texts are bytes; comparisons are exact.
#pragma once

#include <string>
#include <string_view>

namespace qel {

// The characters named by the codes, at most 19, blank-padded to 20.
std::string translateChr(std::string_view codes);
// Every occurrence replaced; trailing blanks of the text and of the result removed.
std::string remplace(std::string_view text, std::string_view target, std::string_view replacement);
// Only the run of occurrences at the very start replaced (text cut to 9999 bytes).
std::string remplaceConsecutif(std::string_view text, std::string_view target,
                               std::string_view replacement);

}  // namespace qel
