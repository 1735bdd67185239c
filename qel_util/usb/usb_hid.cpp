#include "qel_util/usb/usb_hid.h"

#include <algorithm>
#include <map>

#include "runtime/texts.h"

namespace qel::usb {

std::string spacedManufacturer(std::string_view name) {
    // UTF-16LE of a name the system gives in UTF-8: the scanners' names are ASCII, and any other
    // character only has to stay unequal to the letters compared with.
    std::string bytes;
    for (size_t i = 0; i < name.size() && bytes.size() < 127; ++i) {
        const auto c = static_cast<unsigned char>(name[i]);
        bytes += static_cast<char>(c);
        if (bytes.size() < 127) bytes += '\0';
    }
    size_t last = bytes.size();
    while (last > 0 && (bytes[last - 1] == '\0' || bytes[last - 1] == ' ')) --last;
    for (size_t i = 0; i < last; ++i)
        if (bytes[i] == '\0') bytes[i] = ' ';
    bytes.resize(last);
    return rt::toUpper1252(bytes);
}

bool isScanner(std::string_view spacedName) {
    return spacedName.find("S Y M B O L") != std::string_view::npos || spacedName.find("O E M") != std::string_view::npos;
}

std::string readingOf(std::string_view report, std::string_view spacedName) {
    const bool symbol = spacedName.find("S Y M B O L") != std::string_view::npos;
    const size_t from = symbol ? 2 : 1;
    size_t start = from < report.size() ? report.find('\0', from) : std::string_view::npos;
    start = start == std::string_view::npos ? 1 : start + 1;
    if (start >= report.size()) return {};
    const size_t end = report.find(symbol ? '\0' : '\r', start);
    return std::string(report.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start));
}

std::optional<ReportLayout> parseReportDescriptor(std::string_view d) {
    // Short items only (long items, 0xFE, are skipped): global Report Size (0x74), Report ID
    // (0x84), Report Count (0x94), Push/Pop (0xA4/0xB4); main Input (0x80).
    struct Globals {
        uint32_t size = 0, count = 0, id = 0;
    };
    Globals g;
    std::vector<Globals> stack;
    std::map<uint32_t, uint64_t> bits;  // per report ID
    bool numbered = false;
    for (size_t i = 0; i < d.size();) {
        const auto prefix = static_cast<unsigned char>(d[i]);
        if (prefix == 0xFE) {  // long item: size in the next byte
            if (i + 1 >= d.size()) return std::nullopt;
            i += 3 + size_t{static_cast<unsigned char>(d[i + 1])};
            continue;
        }
        const size_t n = (prefix & 3) == 3 ? 4 : (prefix & 3);
        if (i + 1 + n > d.size()) return std::nullopt;
        uint32_t value = 0;
        for (size_t k = 0; k < n; ++k) value |= uint32_t{static_cast<unsigned char>(d[i + 1 + k])} << (8 * k);
        switch (prefix & 0xFC) {
        case 0x74: g.size = value; break;
        case 0x94: g.count = value; break;
        case 0x84:
            g.id = value;
            numbered = true;
            break;
        case 0xA4: stack.push_back(g); break;
        case 0xB4:
            if (!stack.empty()) {
                g = stack.back();
                stack.pop_back();
            }
            break;
        case 0x80: bits[g.id] += uint64_t{g.size} * g.count; break;
        default: break;
        }
        i += 1 + n;
    }
    uint64_t longest = 0;
    for (const auto &[id, b] : bits) longest = std::max(longest, (b + 7) / 8);
    if (longest == 0 || longest > 65535) return std::nullopt;
    // The host sees every report behind an ID byte, a zero one for a device without IDs.
    return ReportLayout{static_cast<int32_t>(longest + 1), numbered};
}

}  // namespace qel::usb
