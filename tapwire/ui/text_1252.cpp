#include "tapwire/ui/text_1252.h"

#include <QList>
#include <array>

namespace tapwire::ui {

namespace {

// 0x80-0x9F. Zero marks the bytes the code page leaves undefined.
constexpr std::array<char16_t, 32> kHigh = {
    0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,  // 80-87
    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0,      0x017D, 0,       // 88-8F
    0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,  // 90-97
    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178,  // 98-9F
};

char16_t unicodeOf(unsigned char byte) {
    if (byte >= 0x80 && byte <= 0x9F) {
        const char16_t u = kHigh[byte - 0x80];
        return u != 0 ? u : char16_t{byte};
    }
    return char16_t{byte};
}

}  // namespace

QString fromCp1252(std::string_view bytes) {
    QString out;
    out.reserve(static_cast<qsizetype>(bytes.size()));
    for (char c : bytes) out.append(QChar(unicodeOf(static_cast<unsigned char>(c))));
    return out;
}

std::string toCp1252(const QString &text, char fallback) {
    std::string out;
    out.reserve(static_cast<size_t>(text.size()));
    // By code point, so a character outside the 16-bit range is one fallback byte, not two.
    for (char32_t u : text.toUcs4()) {
        if (u < 0x80 || (u >= 0xA0 && u <= 0xFF)) {
            out += static_cast<char>(u);
            continue;
        }
        char byte = fallback;
        for (unsigned b = 0x80; b <= 0x9F; ++b) {
            if (unicodeOf(static_cast<unsigned char>(b)) == u) {
                byte = static_cast<char>(b);
                break;
            }
        }
        out += byte;
    }
    return out;
}

}  // namespace tapwire::ui
