/*
 * Sends two texts to a serial text display as one uninterrupted exchange: a clear sequence, the
 * first text, a CR LF when that text is short, then the second text. Each text is cut to 30
 * characters and written in two pieces. The IEE path first converts both texts byte by byte. It
 * uses a converter opened on every call from the OEM code page that the environment names.
 * afficheurCom trims the type and the texts and picks one of the two models. The C entry points
 * only wrap their pointer and length arguments as string views.
 */
#include "qel_util/readers/displays.h"

#include <cstdlib>
#include <memory>

#include "qel/readers.h"
#include "qel_util/serial/serial_layer.h"
#include "runtime/code_page.h"
#include "runtime/texts.h"

namespace qel {
namespace {

constexpr size_t kShownMax = 30;
constexpr size_t kFirstPiece = 10;
constexpr size_t kWrapsAt = 20;  // a shorter first text is followed by its own line end

// If the code page taken from the environment cannot be opened, it tries once more with the
// default. The result may still be invalid, so callers must check valid() themselves.
std::unique_ptr<rt::CodePageConverter> openConverter() {
    auto converter = std::make_unique<rt::CodePageConverter>(oemCodePage(), "WINDOWS-1252");
    if (!converter->valid())
        converter = std::make_unique<rt::CodePageConverter>(std::string(kDefaultOemCodePage), "WINDOWS-1252");
    return converter;
}

// Each text goes out in two writes, as the display takes them: characters 1-10, then 11-30.
void writeText(int port, std::string_view text) {
    // substr clamps, so a shorter text is kept whole. A 25-character text goes out as pieces of 10
    // and 15; a 5-character text goes out in one write, because the second piece is skipped.
    text = text.substr(0, kShownMax);
    const std::string_view head = text.substr(0, kFirstPiece);
    if (!head.empty()) com::writeText(port, head);
    if (text.size() > kFirstPiece) com::writeText(port, text.substr(kFirstPiece));
}

int16_t show(int port, std::string_view clear, std::string_view first, std::string_view second) {
    // One picture: its pieces all go to the display the first one went to.
    const com::Exchange exchange(port);
    com::writeText(port, clear);
    writeText(port, first);
    // The length is measured after trailing blanks are removed, so padding does not count. For
    // example "ABC" followed by 17 blanks has length 3, so it gets CR LF. A first text of 20 or
    // more visible characters gets no line end.
    if (rt::trimRight(first).size() < kWrapsAt) com::writeText(port, "\r\n");
    writeText(port, second);
    // Every path that reaches here returns 1; nothing is read back from the display.
    return 1;
}

}  // namespace

std::string oemCodePage() {
    const char *name = std::getenv("QEL_OEM_CODEPAGE");
    return name != nullptr && *name != '\0' ? std::string(name) : std::string(kDefaultOemCodePage);
}

std::string ansiToOem(std::string_view text) {
    const std::unique_ptr<rt::CodePageConverter> converter = openConverter();
    // If neither code page could be opened, the text is returned unconverted.
    if (!converter->valid()) return std::string(text);
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        // Bytes below 0x80 are copied without the converter. Only the upper half of the byte range
        // goes through convert(), and a failed conversion gives '?'.
        if (static_cast<unsigned char>(c) < 0x80) {
            out.push_back(c);
            continue;
        }
        out.push_back(converter->convert(c).value_or('?'));
    }
    return out;
}

int16_t talkAdm220(int port, std::string_view first, std::string_view second) {
    return show(port, "\x1BI\x16", first, second);
}

int16_t talkIee(int port, std::string_view first, std::string_view second) {
    // Conversion happens before show() cuts each text to 30 characters. Because the length does
    // not change, the cut falls at the same place as in the original text.
    return show(port, "\x0C", ansiToOem(first), ansiToOem(second));
}

int16_t afficheurCom(int port, std::string_view type, std::string_view first,
                     std::string_view second) {
    // The model key is upper-cased and trimmed, so "iee  " selects IEE. Any other key returns 0
    // without writing to the port.
    const std::string key = rt::toUpper1252(rt::trimRight(type));
    first = rt::trimRight(first);
    second = rt::trimRight(second);
    if (key == "ADM") return talkAdm220(port, first, second);
    if (key == "IEE") return talkIee(port, first, second);
    return 0;
}

}  // namespace qel

// ---- C ABI ------------------------------------------------------------------------------------

extern "C" {

QEL_API int16_t QEL_AFFICHEUR_COM(int16_t port, const char *type, int32_t typeLen,
                                  const char *first, int32_t firstLen, const char *second,
                                  int32_t secondLen) {
    return qel::afficheurCom(port, rt::argText(type, typeLen), rt::argText(first, firstLen),
                             rt::argText(second, secondLen));
}

QEL_API int16_t TALK_ADM220(int16_t port, const char *first, int32_t firstLen, const char *second,
                            int32_t secondLen) {
    return qel::talkAdm220(port, rt::argText(first, firstLen), rt::argText(second, secondLen));
}

QEL_API int16_t TALK_IEE(int16_t port, const char *first, int32_t firstLen, const char *second,
                         int32_t secondLen) {
    return qel::talkIee(port, rt::argText(first, firstLen), rt::argText(second, secondLen));
}

}  // extern "C"
