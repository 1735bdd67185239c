// Fuzzes the RFID frame functions: the input is at once an accumulator text (for the completion
// test), a reply's bytes (for the three decoders), a payload (for frame building) and a list (for
// the field split). Any broken invariant aborts.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "qel_util/readers/hex.h"
#include "qel_util/readers/rfid_frame.h"

namespace {

using namespace qel::rfid;

void check(bool ok) {
    if (!ok) std::abort();
}

bool isHexText(std::string_view s) {
    if (s.size() % 2 != 0) return false;
    for (char c : s)
        if (!((c >= '0' && c <= '9') || (c >= 'A' && c <= 'F'))) return false;
    return true;
}

// Bytes that tag records take: each EPC (hex / 2) plus its length byte and `extra` more.
size_t recordBytes(const std::vector<std::string> &epcs, size_t extra) {
    size_t n = 0;
    for (const std::string &e : epcs) {
        check(isHexText(e));
        n += 1 + e.size() / 2 + extra;
    }
    return n;
}

uint8_t at(std::string_view s, size_t i) { return static_cast<uint8_t>(s[i]); }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    const std::string_view in(reinterpret_cast<const char *>(data), size);

    // Completion on the input as an accumulator, and on the accumulator the port would build.
    std::string acc;
    for (size_t i = 0; i < in.size(); i += 37) {
        appendDigits(acc, in.substr(i, 37));
        check(acc.size() <= kAccumulatorDigits);
        if (replyState(acc) == ReplyState::Complete) {
            check(acc.size() > 2 && acc.size() % 2 == 0);
            check(qel::convertHexToDec(acc.substr(0, 2)) == static_cast<int32_t>(acc.size() / 2 - 1));
        }
    }
    const std::string asHex = hexOf(in);
    check(isHexText(asHex) && hexToBytes(asHex) == in);
    if (replyState(asHex) == ReplyState::Complete) check(in.size() == size_t{at(in, 0)} + 1);

    // The decoders on the input as reply bytes: never more than the reply holds.
    const Dl920Reply dl = decodeDl920(in);
    if (in.size() > 3 && at(in, 3) == 0x01) {
        check(dl.kind == Dl920Reply::Kind::Tags);
        if (!dl.epcs.empty()) check(in.size() >= 7 && dl.epcs.size() <= at(in, 4));
        check(recordBytes(dl.epcs, 0) + 7 <= in.size() || dl.epcs.empty());
    } else {
        check(dl.epcs.empty());
        check((dl.kind == Dl920Reply::Kind::NoTag) == (in.size() > 3 && at(in, 3) == 0xFB));
    }

    const std::vector<std::string> inventory = decodeRru9816Inventory(in);
    if (!inventory.empty()) {
        check(in.size() >= 8 && inventory.size() <= at(in, 5));
        check(recordBytes(inventory, 1) + 8 <= in.size());
    }

    const Rru9816Read read = decodeRru9816Read(in);
    check(isHexText(read.data));
    if (read.kind != Rru9816Read::Kind::Data) check(read.data.empty());
    if (read.kind == Rru9816Read::Kind::Data) {
        check(at(in, 3) == 0x00);
        check(read.data.size() / 2 == (in.size() >= 6 ? in.size() - 6 : 0));
    }

    // Frames: the right size, and a CRC that checks (the residue over frame and CRC is 0).
    const std::string frame = buildFrame(in);
    if (in.size() > kMaxPayload) {
        check(frame.empty());
    } else {
        check(frame.size() == in.size() + 3 && at(frame, 0) == in.size() + 2);
        check(crc16(frame) == 0);
        check(replyState(hexOf(frame)) == ReplyState::Complete);
    }

    // Field split: the separator is the first byte, the list the rest.
    if (!in.empty()) {
        const std::string_view separator = in.substr(0, 1 + at(in, 0) % 3);
        const std::string_view list = in.substr(separator.size());
        for (unsigned index = 0; index < 4; ++index) {
            const std::string field = decortique(list, separator, static_cast<uint8_t>(index));
            check(field.size() <= 100);
            check(index != 0 || field.empty());
            check(field.find(separator) == std::string::npos);
            check(field.empty() || list.find(field) != std::string_view::npos);
        }
    }
    return 0;
}
