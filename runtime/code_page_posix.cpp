/*
 * Converts single characters between code pages through an iconv descriptor that each converter
 * opens once and closes with itself. When the open fails, the converter stays invalid and every
 * conversion yields nothing.
 */
#include "runtime/code_page.h"

#include <iconv.h>

namespace rt {

struct CodePageConverter::State {
    iconv_t cd;
};

CodePageConverter::CodePageConverter(const std::string &to, const std::string &from) {
    iconv_t cd = iconv_open(to.c_str(), from.c_str());
    if (cd != reinterpret_cast<iconv_t>(-1)) state_ = std::make_unique<State>(State{cd});
}

CodePageConverter::~CodePageConverter() {
    if (state_) iconv_close(state_->cd);
}

std::optional<char> CodePageConverter::convert(char c) {
    if (!state_) return std::nullopt;
    char in[1] = {c};
    char converted[8];
    char *inPtr = in;
    char *outPtr = converted;
    size_t inLeft = 1, outLeft = sizeof converted;
    iconv(state_->cd, nullptr, nullptr, nullptr, nullptr);  // from the initial state, every time
    const size_t done = iconv(state_->cd, &inPtr, &inLeft, &outPtr, &outLeft);
    const size_t produced = sizeof converted - outLeft;
    // Any iconv error, or any count of output bytes other than exactly one (a multi-byte UTF-8
    // form, for example), yields nothing.
    if (done == static_cast<size_t>(-1) || produced != 1) return std::nullopt;
    return converted[0];
}

}  // namespace rt
