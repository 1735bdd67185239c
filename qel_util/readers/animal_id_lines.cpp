#include "qel_util/readers/animal_id_lines.h"

#include <cstdlib>

#include "runtime/texts.h"

namespace qel::animal {
namespace {

bool isDigit(char c) { return c >= '0' && c <= '9'; }
bool isAsciiLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

// Ends the read with a tag number or "Invalid Number".
LineVerdict tagVerdict(std::string_view line) {
    if (checkDigitsValid(line)) return {true, 0, std::string(line.substr(0, kTagNumberLength))};
    return {true, 1, std::string(kInvalidNumber)};
}

}  // namespace

bool looksLikeTagLine(std::string_view line) {
    line = rt::trimRight(line);
    return line.size() == kTagLineLength && !isAsciiLetter(line.front());
}

bool checkDigitsValid(std::string_view line) {
    line = rt::trimRight(line);
    if (line.size() != kTagLineLength) return false;
    int sum = 0;
    for (size_t i = 0; i < kTagNumberLength; ++i) {
        if (!isDigit(line[i])) return false;
        sum += line[i] - '0';
    }
    // The check field is read as a number, so a reader that writes a one-digit check value
    // right-aligned (" 7") is understood as well as one that writes "07".
    const char tens = line[13] == ' ' ? '0' : line[13];
    if (!isDigit(tens) || !isDigit(line[14])) return false;
    const int check = (tens - '0') * 10 + (line[14] - '0');
    return check == std::abs(99 - sum);
}

LineVerdict dataMarsLine(std::string_view line, bool collectedAny) {
    if (rt::trimRight(line) == kUnknownCommand) return {true, 1, std::string(kUnknownCommand)};
    // Once the reader has said something else in this call, a tag-shaped line is part of that
    // answer (a listing, a memory dump), not a reading.
    if (!collectedAny && looksLikeTagLine(line)) return tagVerdict(line);
    if (line.size() >= 3 && line[2] == 'D') return {true, 0, std::string(line.substr(0, 12))};
    return {};
}

LineVerdict indalaLine(std::string_view line) {
    const std::string_view trimmed = rt::trimRight(line);
    if (trimmed == kIndalaOk) return {true, 0, std::string(kIndalaOk)};
    if (trimmed == kIndalaError) return {true, 1, std::string(kIndalaError)};
    if (looksLikeTagLine(line)) return tagVerdict(line);
    return {};
}

void collect(std::string &collected, std::string_view line, size_t capacity) {
    const size_t limit = capacity > 0 ? capacity - 1 : 0;
    std::string piece(line);
    piece += "\r\n";
    if (collected.size() < limit) collected.append(piece, 0, limit - collected.size());
}

std::string normaliseLineEnds(std::string_view collected) {
    std::string out;
    out.reserve(collected.size() + collected.size() / 8);
    for (char c : collected) {
        if (c == '\n') continue;
        out.push_back(c);
        if (c == '\r') out.push_back('\n');
    }
    return out;
}

bool takeLine(PendingText &pending, std::string_view terminator, std::string &line,
              bool dropRepeats) {
    const std::string &text = pending.text();
    if (terminator.empty()) {
        if (text.empty()) return false;
        line = text;
        pending.clear();
        return true;
    }
    const size_t at = text.find(terminator);
    if (at == std::string::npos) return false;
    line = text.substr(0, at);
    std::string rest = text.substr(at + terminator.size());
    const std::string_view same = rt::trimRight(line);
    if (dropRepeats && !same.empty()) {
        std::string repeat(same);
        repeat += terminator;
        std::string kept;
        kept.reserve(rest.size());
        // Walk the rest line by line: a line is dropped when it is the same line again.
        size_t pos = 0;
        while (pos < rest.size()) {
            if (rest.compare(pos, repeat.size(), repeat) == 0) {
                pos += repeat.size();
                continue;
            }
            const size_t end = rest.find(terminator, pos);
            const size_t next = end == std::string::npos ? rest.size() : end + terminator.size();
            kept.append(rest, pos, next - pos);
            pos = next;
        }
        rest = std::move(kept);
    }
    pending.assign(rest);
    return true;
}

}  // namespace qel::animal
