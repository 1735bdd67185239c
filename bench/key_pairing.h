// Pairs the keys a receiver window saw with the readings a benchmark sent, by content: a reading
// is found as its characters typed one after the other, after the keys of the readings already
// paired. Counting keys instead (the n-th key belongs to the n-th reading) goes wrong as soon as one
// key more or less arrives, a modifier press say, and then pairs a reading with keys typed before
// it was even sent: the figure that comes out is impossible, a negative latency among others.
// Pairing by content refuses such figures instead of reporting them.
#pragma once

#include <chrono>
#include <cstddef>
#include <optional>
#include <string>
#include <vector>

namespace tapwire::bench {

class KeyPairing {
public:
    using Clock = std::chrono::steady_clock;

    // The first key of `reading` among `tokens` (the receiver's key names, one per key press;
    // modifier presses and releases end in '+' or '-' and may sit between the characters), searched
    // after the keys of the readings already paired; its latency from `written` (the time the
    // reading's terminator left the sender) in milliseconds. nullopt, with error() saying why, when
    // the reading is not there or its first key came before it was written.
    std::optional<double> pair(const std::string &reading, Clock::time_point written,
                               const std::vector<std::string> &tokens,
                               const std::vector<Clock::time_point> &times) {
        if (reading.empty() || tokens.size() != times.size()) {
            error_ = "keys and their times do not match";
            return std::nullopt;
        }
        for (size_t start = next_; start < tokens.size(); ++start) {
            if (tokens[start] != reading.substr(0, 1)) continue;
            size_t at = start, matched = 0;
            while (at < tokens.size() && matched < reading.size()) {
                if (isModifier(tokens[at])) {
                    ++at;
                    continue;
                }
                if (tokens[at] != reading.substr(matched, 1)) break;
                ++matched;
                ++at;
            }
            if (matched != reading.size()) continue;
            const std::chrono::duration<double, std::milli> latency = times[start] - written;
            if (latency.count() < 0) {
                error_ = "reading " + reading + " was typed " + std::to_string(-latency.count()) +
                         " ms before it was sent";
                return std::nullopt;
            }
            next_ = at;
            return latency.count();
        }
        error_ = "reading " + reading + " is not among the keys typed";
        return std::nullopt;
    }

    const std::string &error() const { return error_; }
    // How many keys the readings paired so far took, from the first key recorded.
    size_t pairedKeys() const { return next_; }

private:
    static bool isModifier(const std::string &token) {
        return token.size() > 1 && (token.back() == '+' || token.back() == '-');
    }

    size_t next_ = 0;  // keys before this index belong to readings already paired
    std::string error_;
};

}  // namespace tapwire::bench
