// Time-limit tests and clock arithmetic on day numbers and times of day (see qel/serial.h for the
// units). The deadline tests read the current rt::clock(), so tests can move time at will.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace qel {

bool verifieDelais(int32_t startDay, int32_t startTime, int32_t limit);  // strictly after
bool delaisExpire(int32_t startDay, int32_t startTime, double limit);    // at or after
int32_t debutHeure(int32_t t);
int32_t finHeure(int32_t t);
int64_t totalHeure(int32_t d1, int32_t t1, int32_t d2, int32_t t2);      // exact, 64-bit
// Text given and not blank: parsed as "hh?mm?ss?cc"; otherwise the numbers are used.
int32_t heureConvertion(std::string_view text, int32_t hours, int32_t minutes, int32_t seconds,
                        int32_t hundredths);
std::string convertTemps(int32_t duration);   // 7 characters, blank-padded
int32_t convertTime(std::string_view text);
int32_t verifieTime(int32_t value);
std::string envoieDateTime(int32_t value, int32_t kind);

}  // namespace qel
