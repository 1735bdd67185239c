/*
 * Splits the host's bytes into screens: each FF, and each complete ESC "I" SYN, counts a clearing
 * and opens an empty screen, and every other byte goes onto the current screen. No command is ever
 * returned, so nothing is answered.
 */
#include "tools/devsim/display_personalities.h"

namespace devsim {

std::vector<std::string> DisplayTerminal::screens() const {
    std::lock_guard lock(mutex_);
    return screens_;
}

size_t DisplayTerminal::clears() const {
    std::lock_guard lock(mutex_);
    return clears_;
}

std::vector<std::string> DisplayTerminal::cutCommands(std::string &buffer) {
    static const std::string kAdmClear = "\x1BI\x16";
    size_t i = 0;
    while (i < buffer.size()) {
        if (buffer[i] == '\x0C') {
            ++clears_;
            screens_.emplace_back();
            ++i;
            continue;
        }
        if (buffer[i] == '\x1B') {
            const std::string_view rest = std::string_view(buffer).substr(i);
            // An ESC that could still turn into the clearing sequence but has arrived short stops
            // the scan, so its bytes stay in the buffer and are matched again with the next piece.
            if (rest.size() < kAdmClear.size() && kAdmClear.compare(0, rest.size(), rest) == 0)
                break;  // the rest of the sequence is still on its way
            if (rest.substr(0, kAdmClear.size()) == kAdmClear) {
                ++clears_;
                screens_.emplace_back();
                i += kAdmClear.size();
                continue;
            }
        }
        // Bytes shown before any clearing start the first screen.
        if (screens_.empty()) screens_.emplace_back();
        screens_.back().push_back(buffer[i]);
        ++i;
    }
    // Only scanned bytes are removed; a cut-off sequence remains for the next call.
    buffer.erase(0, i);
    return {};
}

}  // namespace devsim
