#include "qel_util/serial/timeouts.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "qel/serial.h"
#include "runtime/clock.h"
#include "runtime/texts.h"

namespace qel {
namespace {

constexpr int64_t kDay = rt::kHundredthsPerDay;
constexpr int64_t kHour = rt::kHundredthsPerHour;
constexpr int64_t kMinute = rt::kHundredthsPerMinute;

// Day and time in 64 bits: a start near the int32 limits plus any limit never overflows.
struct Deadline {
    int64_t day;
    int64_t time;
};

// A deadline whose time ran past the end of its day is carried into the following days. The carry
// works on the 1-based time as stored: a deadline time of exactly 2 x 8640000 becomes time 0 two
// days on, which the comparisons below treat as passed from that day's first hundredth.
Deadline carryDays(int64_t day, int64_t time) {
    if (time > kDay) {
        day += time / kDay;
        time %= kDay;  // time is positive here, so the remainder is too
    }
    return {day, time};
}

// Whole days of a REAL limit are kept far inside int64 so that adding them to a day number can
// never overflow; anything that large is beyond every representable day anyway.
constexpr double kMaxWholeDays = 1e12;

}  // namespace

bool verifieDelais(int32_t startDay, int32_t startTime, int32_t limit) {
    const Deadline d = carryDays(startDay, static_cast<int64_t>(startTime) + limit);
    // One reading gives day and time together, so a call straddling midnight cannot mix them.
    const rt::Moment now = rt::clock().now();
    if (d.day < now.day) return true;
    return d.day == now.day && now.time > d.time;
}

bool delaisExpire(int32_t startDay, int32_t startTime, double limit) {
    double wholeDays = 0;
    double rest = 0;
    if (!std::isnan(limit)) {
        wholeDays = std::trunc(limit / static_cast<double>(kDay));
        rest = std::trunc(std::fmod(limit, static_cast<double>(kDay)));
        if (std::isnan(rest)) rest = 0;  // fmod of an infinity
        if (wholeDays > kMaxWholeDays) wholeDays = kMaxWholeDays;
        if (wholeDays < -kMaxWholeDays) wholeDays = -kMaxWholeDays;
    }
    const Deadline d = carryDays(startDay + static_cast<int64_t>(wholeDays),
                                 startTime + static_cast<int64_t>(rest));
    const rt::Moment now = rt::clock().now();
    if (d.day < now.day) return true;
    return d.day == now.day && now.time >= d.time;
}

int32_t debutHeure(int32_t t) {
    if (t < kMinute) return 2;
    if (t > kDay - kMinute + 1) return static_cast<int32_t>(kDay - kMinute + 1);
    return static_cast<int32_t>(t / kMinute * kMinute + 1);
}

int32_t finHeure(int32_t t) {
    if (t <= kMinute) return static_cast<int32_t>(kMinute);
    if (t > kDay - kMinute) return static_cast<int32_t>(kDay);
    if (t % kMinute == 0) return t;
    return static_cast<int32_t>((t / kMinute + 1) * kMinute);
}

int64_t totalHeure(int32_t d1, int32_t t1, int32_t d2, int32_t t2) {
    return (static_cast<int64_t>(d2) - d1) * kDay + (static_cast<int64_t>(t2) - t1);
}

int32_t heureConvertion(std::string_view text, int32_t hours, int32_t minutes, int32_t seconds,
                        int32_t hundredths) {
    int64_t h = hours, m = minutes, s = seconds, c = hundredths;
    if (!rt::isBlank(text)) {
        // Two-character fields at fixed places; the separators between them are never looked at.
        auto field = [text](size_t first) {
            return first < text.size() ? rt::numericValue(text.substr(first, 2)) : 0;
        };
        h = field(0);
        m = field(3);
        s = field(6);
        c = field(9);
    }
    return rt::clampToInt32(h * kHour + m * kMinute + s * 100 + c);
}

std::string convertTemps(int32_t duration) {
    const bool negative = duration < 0;
    const int64_t magnitude = negative ? -static_cast<int64_t>(duration) : duration;
    char buf[32];
    std::snprintf(buf, sizeof buf, "%s%lld:%02lld", negative ? "-" : "",
                  static_cast<long long>(magnitude / kHour),
                  static_cast<long long>(magnitude % kHour / kMinute));
    return rt::padTo(buf, 7);
}

int32_t convertTime(std::string_view text) {
    // The stored format counts 360001 per hour and 6001 per minute; other programs read these
    // numbers back, so the odd factors are kept.
    constexpr int64_t kHourFactor = 360001;
    constexpr int64_t kMinuteFactor = 6001;
    // Bounded so the products stay inside int64; the result saturates to int32 long before that.
    constexpr int64_t kBound = int64_t{1} << 40;

    const size_t colon = text.find(':');
    const bool hasColon = colon != std::string_view::npos;
    const std::string_view hoursText = hasColon ? text.substr(0, colon) : text;
    const std::string_view minutesText = hasColon ? text.substr(colon + 1, 2) : text.substr(0, 2);
    const int64_t hours = std::clamp(rt::numericValue(hoursText), -kBound, kBound);
    const int64_t minutes = std::clamp(rt::numericValue(minutesText), -kBound, kBound);
    return rt::clampToInt32(hours * kHourFactor + minutes * kMinuteFactor);
}

int32_t verifieTime(int32_t value) {
    if (value <= 2) return 2;
    // Times count from 1, so second k covers k*100+1 .. k*100+100: a value ending in 00 is the
    // last hundredth of the second that started 99 hundredths earlier.
    const int32_t r = value % 100;
    const int32_t result = r == 0 ? value - 99 : value - r + 1;
    return result < 100 ? 2 : result;
}

std::string envoieDateTime(int32_t value, int32_t kind) {
    if (value <= 0) return "''";
    char buf[64];
    if (kind == 1) {
        const rt::Date date = rt::dateOfDay(value);
        std::snprintf(buf, sizeof buf, "'%02d/%02d/%04d'", date.month, date.day, date.year);
    } else if (kind == 2) {
        const int64_t t = static_cast<int64_t>(value) - 1;
        std::snprintf(buf, sizeof buf, "'%02lld:%02lld:%02lld'", static_cast<long long>(t / kHour),
                      static_cast<long long>(t % kHour / kMinute),
                      static_cast<long long>(t % kMinute / 100));
    } else {
        return {};
    }
    return std::string(rt::trimRight(buf));
}

}  // namespace qel

extern "C" {

QEL_API int16_t VERIFIE_DELAIS(int32_t startDay, int32_t startTime, int32_t limit) {
    return qel::verifieDelais(startDay, startTime, limit) ? 1 : 0;
}

QEL_API uint8_t DELAIS_EXPIRE(int32_t startDay, int32_t startTime, double limit) {
    return qel::delaisExpire(startDay, startTime, limit) ? 1 : 0;
}

QEL_API int32_t QEL_DEBUT_HEURE(int32_t t) { return qel::debutHeure(t); }

QEL_API int32_t QEL_FIN_HEURE(int32_t t) { return qel::finHeure(t); }

QEL_API int32_t QEL_TOTALHEURE(int32_t d1, int32_t t1, int32_t d2, int32_t t2) {
    return rt::clampToInt32(qel::totalHeure(d1, t1, d2, t2));
}

QEL_API int32_t QEL_HEURE_CONVERTION(const char *text, int32_t len, int16_t hours, int16_t minutes,
                                     int16_t seconds, int16_t hundredths) {
    return qel::heureConvertion(rt::argText(text, len), hours, minutes, seconds, hundredths);
}

QEL_API int32_t QEL_CONVERTEMPS(int32_t duration, char *result, int32_t capacity) {
    return rt::putResult(result, capacity, qel::convertTemps(duration));
}

QEL_API int32_t CONVERTTIME(const char *text, int32_t len) {
    return qel::convertTime(rt::argText(text, len));
}

QEL_API int32_t QEL_VERIFIE_TIME(int32_t value) { return qel::verifieTime(value); }

QEL_API int32_t QEL_ENVOIE_DATETIME(int32_t value, int32_t kind, char *result, int32_t capacity) {
    return rt::putResult(result, capacity, qel::envoieDateTime(value, kind));
}

}  // extern "C"
