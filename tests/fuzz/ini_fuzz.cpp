// Fuzzes INI documents: arbitrary bytes are loaded, read, written, serialized and loaded again.
// Checked after every write: a written key reads back as a read of its line gives it, a refused
// write changes nothing, keys of other names read as before, and the lines around the write stay
// byte for byte (a write replaces at most one line and adds at most three).
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "runtime/ini.h"

namespace {

void check(bool ok) {
    if (!ok) std::abort();
}

std::string_view trimBlanks(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
    return s;
}

// What a read gives for a value written as it is (written values hold no NUL).
std::string readBack(std::string_view v) {
    v = trimBlanks(v);
    if (v.size() >= 2 && (v.front() == '"' || v.front() == '\'') && v.back() == v.front())
        v = v.substr(1, v.size() - 2);
    return std::string(v.substr(0, rt::kIniValueLimit));
}

bool sameName(std::string_view a, std::string_view b) {
    a = trimBlanks(a);
    b = trimBlanks(b);
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        auto lower = [](char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c; };
        if (lower(a[i]) != lower(b[i])) return false;
    }
    return true;
}

// Lines with their line ends, as the reader splits them.
std::vector<std::string_view> lines(std::string_view s) {
    std::vector<std::string_view> out;
    size_t pos = 0;
    while (pos < s.size()) {
        size_t end = s.find_first_of("\r\n", pos);
        if (end == s.npos) end = s.size();
        else end += (s[end] == '\r' && end + 1 < s.size() && s[end + 1] == '\n') ? 2 : 1;
        out.push_back(s.substr(pos, end - pos));
        pos = end;
    }
    return out;
}

// The lines that differ between two documents, once the common first and last lines are set aside.
std::pair<size_t, size_t> changedLines(std::string_view before, std::string_view after) {
    const auto a = lines(before), b = lines(after);
    size_t head = 0;
    while (head < a.size() && head < b.size() && a[head] == b[head]) ++head;
    size_t tail = 0;
    while (tail < a.size() - head && tail < b.size() - head &&
           a[a.size() - 1 - tail] == b[b.size() - 1 - tail])
        ++tail;
    return {a.size() - head - tail, b.size() - head - tail};
}

// Names and values: a fixed pool that hits the usual cases, plus slices of the input itself.
struct Pools {
    std::vector<std::string> sections{"A", "a", " KeyBoard ", "Equipment 1", "", "B]", "[x"};
    std::vector<std::string> keys{"k", "K", "Com", "\tx ", "", "a=b", ";c", "[d"};
    std::vector<std::string> values{"", "v", "\"q\"", " pad\t", "'", "a=b", "x\r\ny",
                                    std::string(1100, 'L'), "\xE9t\xE9"};
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    std::string_view in(reinterpret_cast<const char *>(data), size);
    // Layout: a count of control bytes, the control bytes (two per write), then the file.
    if (in.empty()) return 0;
    const size_t control = std::min<size_t>(static_cast<unsigned char>(in[0]) % 32, in.size() - 1);
    const std::string_view ops = in.substr(1, control);
    const std::string_view file = in.substr(1 + control);

    rt::IniFile doc = rt::IniFile::fromBytes(file);
    check(doc.serialize() == file);

    Pools pools;
    // Slices of the file as names and values: they carry whatever bytes the file has.
    for (size_t i = 0; i + 1 < ops.size(); i += 2) {
        const size_t at = static_cast<unsigned char>(ops[i]) * file.size() / 256;
        const size_t len = static_cast<unsigned char>(ops[i + 1]) % 24;
        const std::string slice(file.substr(at, len));
        pools.sections.push_back(slice);
        pools.keys.push_back(slice);
        pools.values.push_back(slice);
    }

    // Every section and key pair of the pools is a probe whose read is tracked.
    std::vector<std::pair<const std::string *, const std::string *>> probes;
    for (const auto &s : pools.sections)
        for (const auto &k : pools.keys) probes.emplace_back(&s, &k);
    const auto readAll = [&](const rt::IniFile &d) {
        std::vector<std::optional<std::string>> out;
        for (const auto &[s, k] : probes) {
            out.push_back(d.get(*s, *k));
            check(d.hasKey(*s, *k) == out.back().has_value());
            if (out.back()) check(out.back()->size() <= rt::kIniValueLimit);
        }
        return out;
    };

    std::vector<std::optional<std::string>> reads = readAll(doc);
    for (size_t i = 0; i + 1 < ops.size(); i += 2) {
        const auto a = static_cast<unsigned char>(ops[i]), b = static_cast<unsigned char>(ops[i + 1]);
        const std::string &section = pools.sections[a % pools.sections.size()];
        const std::string &key = pools.keys[b % pools.keys.size()];
        const std::string &value = pools.values[(a / 8 + b / 4) % pools.values.size()];

        const std::string before = doc.serialize();
        const bool written = doc.write(section, key, value);
        const std::string after = doc.serialize();
        if (!written) {
            check(after == before);
            continue;
        }
        check(doc.get(section, key) == readBack(value));
        const auto [removed, added] = changedLines(before, after);
        check(removed <= 1 && added <= 3);

        const auto now = readAll(doc);
        for (size_t p = 0; p < probes.size(); ++p) {
            const bool same = sameName(*probes[p].first, section) && sameName(*probes[p].second, key);
            if (!same) check(now[p] == reads[p]);
        }
        reads = now;
    }

    // The bytes written load back into the same document.
    const std::string out = doc.serialize();
    const rt::IniFile again = rt::IniFile::fromBytes(out);
    check(again.serialize() == out);
    check(readAll(again) == reads);
    check(doc.storageBytes() <= 3 * out.size() + (64u << 10));
    return 0;
}
