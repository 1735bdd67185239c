// Line grammars of the animal-identification readers (DataMars, Indala) and the line mechanism
// they share with the RVSI exchange: pure functions over texts, no port. The port loops in
// animal_id.cpp and rvsi.cpp feed them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "qel_util/serial/line_framing.h"

namespace qel::animal {

// A tag-number line: exactly this many characters once trailing blanks are removed, the tag
// number in the first 13 and two check digits after it.
constexpr size_t kTagLineLength = 15;
constexpr size_t kTagNumberLength = 13;
// Capacities (terminating zero included) of the text that collects unrecognised lines.
constexpr size_t kDataMarsCollected = 500;
constexpr size_t kIndalaCollected = 400;
constexpr size_t kRvsiCollected = 500;

constexpr std::string_view kUnknownCommand = "Unknown command!";
constexpr std::string_view kInvalidNumber = "Invalid Number";
constexpr std::string_view kTimedOut = "Timed Out";
constexpr std::string_view kIndalaOk = "OK";
constexpr std::string_view kIndalaError = "ERROR!";

// True when the line, trailing blanks removed, has 15 characters and does not begin with an ASCII
// letter: the shape of a tag-number line, whatever its check digits.
bool looksLikeTagLine(std::string_view line);

// Check digits of a tag-number line: the number in characters 14-15 must equal |99 - s|, s being
// the sum of the digits in characters 1-13 (thirteen zeros check with 99, thirteen ones with 86,
// thirteen nines with 18; the field is compared as a number, so "07" and " 7" match 7).
// Any other character that is not a decimal digit, in the tag number or in the check field, makes
// the line fail: such a line is noise on the wire, and counting the character as 0 would hand out
// garbage as a valid tag number. False too for a line that is not 15 characters long.
bool checkDigitsValid(std::string_view line);

// What one complete line means to a reader.
struct LineVerdict {
    bool ends = false;   // the read ends with `text` and `status`; otherwise the line is collected
    int16_t status = 0;
    std::string text;
};

// DataMars: "Unknown command!" (1); a tag line while nothing is collected yet: its 13-digit
// number (0) or "Invalid Number" (1); a line whose third character is "D": its first 12
// characters (0); anything else is collected.
LineVerdict dataMarsLine(std::string_view line, bool collectedAny);

// Indala: "OK" (0), "ERROR!" (1), a tag line (even after collected lines): its number (0) or
// "Invalid Number" (1); anything else is collected.
LineVerdict indalaLine(std::string_view line);

// Appends line + CR LF to the collected text, which holds at most capacity - 1 bytes.
void collect(std::string &collected, std::string_view line, size_t capacity);

// The DataMars ending of a collection: every LF deleted, then every CR made CR LF.
std::string normaliseLineEnds(std::string_view collected);

// Cuts the first complete line out of the pending text into `line` (true), or leaves everything as
// it is (false). With an empty terminator the whole pending text is the line, provided there is
// one: an empty pending text holds no line. With `dropRepeats`, every later whole line equal to
// this one (trailing blanks ignored) is removed from the rest, so that a tag read several times in
// a row is handed out once; a blank line never removes anything (it would swallow every line end
// after it), and only whole lines go (a line that merely ends with the same characters stays).
bool takeLine(PendingText &pending, std::string_view terminator, std::string &line,
              bool dropRepeats);

}  // namespace qel::animal
