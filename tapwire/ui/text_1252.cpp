#include "tapwire/ui/text_1252.h"

#include <QList>

#include "runtime/text_1252.h"

namespace tapwire::ui {

namespace {

// An undefined byte shows as the C1 control of its number, as Windows converts it.
char16_t unicodeOf(unsigned char byte) {
    const char32_t c = rt::charOf1252(byte);
    return static_cast<char16_t>(c != 0 ? c : char32_t{byte});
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
        const auto byte = rt::byteOf1252(u);
        out += byte ? *byte : fallback;
    }
    return out;
}

}  // namespace tapwire::ui
