// Characters from one code page to another, by the names the system gives the code pages
// ("WINDOWS-1252", "CP850", "CP437").
#pragma once

#include <memory>
#include <optional>
#include <string>

namespace rt {

class CodePageConverter {
public:
    CodePageConverter(const std::string &to, const std::string &from);
    ~CodePageConverter();
    CodePageConverter(const CodePageConverter &) = delete;
    CodePageConverter &operator=(const CodePageConverter &) = delete;

    // False when the system knows no such conversion (a name it does not know).
    bool valid() const { return state_ != nullptr; }
    // The byte a character of the source code page is in the target one; nothing when the target
    // has no such character (or would take more than one byte for it), when the source leaves
    // the byte undefined, or when the converter is not valid.
    std::optional<char> convert(char c);

private:
    struct State;
    std::unique_ptr<State> state_;
};

}  // namespace rt
