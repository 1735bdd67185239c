/*
 * Parses an INI document into records that point into one byte buffer, and edits it by appending
 * new lines to that buffer. parse splits buf_ into Section, Key and Text records, merging runs of
 * Text lines. A read finds the first matching section, then the first matching key before the next
 * header. write never changes bytes in place: store appends the new line, the old line's bytes are
 * added to garbage_, and makeRoom parses the live records again into a fresh buffer once the
 * garbage grows too large. serialize joins the records in order, so untouched lines come out byte
 * for byte.
 */
#include "runtime/ini.h"

#include <cstring>

#include "runtime/whole_file.h"

namespace rt {
namespace {

// Kept apart from the records: fromBytes strips it and sets bom_, and serialize writes it back.
constexpr std::string_view kBom = "\xEF\xBB\xBF";
constexpr std::string_view kCrLf = "\r\n";
// Written lines are compacted away once the dead ones outweigh the live document by this much.
constexpr size_t kCompactSlack = 4096;

bool isBlankOrTab(char c) { return c == ' ' || c == '\t'; }

std::string_view trimBlanks(std::string_view s) {
    while (!s.empty() && isBlankOrTab(s.front())) s.remove_prefix(1);
    while (!s.empty() && isBlankOrTab(s.back())) s.remove_suffix(1);
    return s;
}

// Only 'A' to 'Z' are folded (adding 32 gives the lower-case letter), so bytes above 127 match
// only themselves.
char lowerAscii(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c; }

bool sameName(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (lowerAscii(a[i]) != lowerAscii(b[i])) return false;
    return true;
}

// Length of the line end at the end of a record's bytes ("\r\n", "\n", "\r" or none).
size_t lineEndLength(std::string_view bytes) {
    if (bytes.size() >= 2 && bytes.substr(bytes.size() - 2) == kCrLf) return 2;
    if (!bytes.empty() && (bytes.back() == '\n' || bytes.back() == '\r')) return 1;
    return 0;
}

// What a read hands back for a value as it stands after '=': the caller's buffer is a C string, so
// a NUL ends it; Windows drops one pair of enclosing quotes, double or single.
std::string_view valueAsRead(std::string_view raw) {
    // The order matters: cut at NUL, trim, then unquote. ` "x" ` trims to `"x"` and reads as `x`,
    // while a lone `"` stays, since unquoting needs two characters.
    raw = raw.substr(0, raw.find('\0'));
    raw = trimBlanks(raw);
    if (raw.size() >= 2 && (raw.front() == '"' || raw.front() == '\'') && raw.back() == raw.front())
        raw = raw.substr(1, raw.size() - 2);
    // The cut comes after unquoting, so a quoted 1030-byte value reads as its first 1023 inner
    // bytes.
    return raw.substr(0, kIniValueLimit);
}

// The explicit length 3 keeps the NUL in the set; the view of a bare literal would stop before it.
bool hasLineBreakOrNul(std::string_view s) { return s.find_first_of(std::string_view("\r\n\0", 3)) != s.npos; }

}  // namespace

IniFile IniFile::fromBytes(std::string_view bytes) {
    IniFile f;
    // An empty read-only document, so save() cannot overwrite bytes that were never parsed.
    if (bytes.size() > kIniFileLimit) {
        f.readOnly_ = true;
        return f;
    }
    if (bytes.substr(0, kBom.size()) == kBom) {
        f.bom_ = true;
        bytes.remove_prefix(kBom.size());
    }
    f.parse(bytes);
    return f;
}

void IniFile::parse(std::string_view bytes) {
    // Copied first because makeRoom passes a local string, and every record must point into buf_.
    buf_.assign(bytes);
    records_.clear();
    garbage_ = 0;
    const char *data = buf_.data();
    const size_t size = buf_.size();
    size_t pos = 0;
    while (pos < size) {
        size_t contentEnd = pos;
        while (contentEnd < size && data[contentEnd] != '\r' && data[contentEnd] != '\n') ++contentEnd;
        size_t next = contentEnd;
        if (next < size) next += (data[next] == '\r' && next + 1 < size && data[next + 1] == '\n') ? 2 : 1;

        const std::string_view content(data + pos, contentEnd - pos);
        Kind kind = Kind::Text;
        std::string_view name;
        const std::string_view lead = trimBlanks(content);
        // A '[' line without ']' stays Text, and "[ Main ] x" names the section "Main". "[]" makes
        // a Section with an empty name, which findSection never matches.
        if (!lead.empty() && lead.front() == '[') {
            const size_t close = lead.find(']');
            if (close != lead.npos) {
                kind = Kind::Section;
                name = trimBlanks(lead.substr(1, close - 1));
            }
        } else if (!lead.empty() && lead.front() != ';') {
            // The first '=' splits the line, so "k = a=b" has name "k" and value "a=b".
            const size_t eq = content.find('=');
            if (eq != content.npos) {
                name = trimBlanks(content.substr(0, eq));
                // A key without a name can never be asked for; it is kept as text.
                if (!name.empty()) kind = Kind::Key;
            }
        }

        const auto at = [&](size_t offset) { return static_cast<uint32_t>(offset); };
        if (kind == Kind::Text && !records_.empty() && records_.back().kind == Kind::Text) {
            // Runs of meaningless lines share one record, so blank lines cost no memory.
            records_.back().end = at(next);
        } else {
            // A Text record has no name: nameBegin is its start and nameLen is 0. A name is a view
            // into buf_, so subtracting data gives its offset.
            const size_t nameBegin = name.empty() ? pos : static_cast<size_t>(name.data() - data);
            records_.push_back({at(pos), at(next), at(nameBegin), at(name.size()), kind});
        }
        pos = next;
    }
}

IniFile::LoadResult IniFile::load(const std::string &path) {
    *this = IniFile();
    const auto unreadable = [this](std::string why) {
        readOnly_ = true;
        loadProblem_ = std::move(why);
        return LoadResult::Unreadable;
    };
    FileContents file = readWholeFile(path, kIniFileLimit);
    switch (file.status) {
        case FileContents::Status::Read: break;
        case FileContents::Status::Missing: return LoadResult::Missing;
        case FileContents::Status::Folder: return unreadable("it is a folder, not a file");
        case FileContents::Status::NotAFile: return unreadable("it is not a regular file");
        case FileContents::Status::TooLarge:
            // Shifting by 20 turns bytes into MiB: 16u << 20 prints as 16.
            return unreadable("it is larger than " + std::to_string(kIniFileLimit >> 20) + " MiB");
        case FileContents::Status::Failed: return unreadable(std::strerror(file.error));
    }
    *this = fromBytes(file.bytes);
    return LoadResult::Loaded;
}

std::string_view IniFile::rawValueOf(const Record &r) const {
    std::string_view line = bytesOf(r);
    line.remove_suffix(lineEndLength(line));
    // The line end is removed first, so a CR never reaches the value. The search starts at the end
    // of the name, relative to the line. For "  Key = v\r\n" it starts at 5, finds '=' at 6, and
    // the value is "v".
    const size_t eq = line.find('=', r.nameBegin + r.nameLen - r.begin);
    return trimBlanks(line.substr(eq + 1));
}

std::optional<size_t> IniFile::findSection(std::string_view section) const {
    section = trimBlanks(section);
    // An empty name never matches, even though a "[]" header can exist.
    if (section.empty()) return std::nullopt;
    for (size_t i = 0; i < records_.size(); ++i)
        if (records_[i].kind == Kind::Section && sameName(nameOf(records_[i]), section)) return i;
    return std::nullopt;
}

size_t IniFile::sectionEnd(size_t header) const {
    size_t i = header + 1;
    while (i < records_.size() && records_[i].kind != Kind::Section) ++i;
    return i;
}

std::optional<size_t> IniFile::findKey(size_t header, std::string_view key) const {
    key = trimBlanks(key);
    if (key.empty()) return std::nullopt;
    const size_t end = sectionEnd(header);
    for (size_t i = header + 1; i < end; ++i)
        if (records_[i].kind == Kind::Key && sameName(nameOf(records_[i]), key)) return i;
    return std::nullopt;
}

std::optional<std::string> IniFile::get(std::string_view section, std::string_view key) const {
    const auto header = findSection(section);
    if (!header) return std::nullopt;
    const auto line = findKey(*header, key);
    if (!line) return std::nullopt;
    return std::string(valueAsRead(rawValueOf(records_[*line])));
}

std::string IniFile::read(std::string_view section, std::string_view key,
                          std::string_view defaultValue) const {
    if (auto value = get(section, key)) return *value;
    while (!defaultValue.empty() && defaultValue.back() == ' ') defaultValue.remove_suffix(1);
    return std::string(defaultValue);
}

bool IniFile::hasKey(std::string_view section, std::string_view key) const {
    const auto header = findSection(section);
    return header && findKey(*header, key);
}

bool IniFile::makeRoom(size_t extra) {
    // Live bytes are those that records still point at.
    const size_t live = buf_.size() - garbage_;
    if (live + extra > kIniDocumentLimit) return false;
    // Compaction waits until the dead bytes exceed the live ones by more than the slack. With 1000
    // live bytes, for example, it needs over 5096 dead ones, so small documents are not parsed
    // again on every write.
    if (garbage_ > live + kCompactSlack) {
        // Parsing the live bytes again gives the same records (every stored line parses back
        // as what it was stored as), without the dead ones.
        std::string body;
        body.reserve(live);
        for (const Record &r : records_) body += bytesOf(r);
        // This resets garbage_ to 0 and rebuilds records_, so indices found before this call may
        // be stale; write looks them up again.
        parse(body);
    }
    return true;
}

IniFile::Record IniFile::store(std::string_view line, Kind kind, size_t nameOffset, size_t nameLen) {
    // The new line goes at the end of buf_, and the name offset is given relative to the line.
    const auto begin = static_cast<uint32_t>(buf_.size());
    buf_ += line;
    return {begin, static_cast<uint32_t>(buf_.size()), static_cast<uint32_t>(begin + nameOffset),
            static_cast<uint32_t>(nameLen), kind};
}

void IniFile::ensureLineEnd(size_t index) {
    Record &r = records_[index];
    // A record lacking a line end gets a copy ending in CR LF, and its old bytes become garbage.
    // Otherwise a line added after it would join it.
    if (lineEndLength(bytesOf(r)) != 0) return;
    const size_t nameOffset = r.nameBegin - r.begin;
    const std::string line = std::string(bytesOf(r)) + std::string(kCrLf);
    garbage_ += r.end - r.begin;
    records_[index] = store(line, r.kind, nameOffset, r.nameLen);
}

bool IniFile::write(std::string_view section, std::string_view key, std::string_view value) {
    section = trimBlanks(section);
    key = trimBlanks(key);
    // These refusals keep every stored line parsing back as the same kind. A key starting with ';'
    // would read as a comment, '[' as a header, and a key holding '=' would split early.
    // makeRoom's reparse depends on this.
    if (section.empty() || key.empty()) return false;
    if (hasLineBreakOrNul(section) || hasLineBreakOrNul(key) || hasLineBreakOrNul(value)) return false;
    if (section.find(']') != section.npos || key.find('=') != key.npos) return false;
    if (key.front() == ';' || key.front() == '[') return false;

    auto header = findSection(section);
    auto line = header ? findKey(*header, key) : std::nullopt;
    // Values compare as read, so "a", " a " and "\"a\"" count as equal: the line is left alone and
    // no garbage is made.
    if (line && valueAsRead(rawValueOf(records_[*line])) == valueAsRead(value)) return true;

    // Room for the longest case: a section header, the key line, and the last record copied
    // whole to give it a line end.
    const size_t last = records_.empty() ? 0 : records_.back().end - records_.back().begin;
    if (!makeRoom(section.size() + key.size() + value.size() + last + 8)) return false;
    header = findSection(section);  // making room may have compacted the records
    line = header ? findKey(*header, key) : std::nullopt;

    if (line) {
        // Windows keeps the name as the file spells it; the line keeps its own line end.
        const Record old = records_[*line];
        const std::string_view oldBytes = bytesOf(old);
        const std::string name(nameOf(old));
        std::string text = name + "=" + std::string(value);
        // The old line's own end is kept, or none when it was a last line without one.
        text += oldBytes.substr(oldBytes.size() - lineEndLength(oldBytes));
        garbage_ += old.end - old.begin;
        records_[*line] = store(text, Kind::Key, 0, name.size());
        return true;
    }

    const std::string keyLine = std::string(key) + "=" + std::string(value) + std::string(kCrLf);
    if (header) {
        // after starts at the header, so in a section with no keys the new key goes right below
        // the header. ensureLineEnd gives a header with no line end, such as "[S]" closing the
        // file, CR LF first.
        size_t after = *header;
        const size_t end = sectionEnd(*header);
        for (size_t i = *header + 1; i < end; ++i)
            if (records_[i].kind == Kind::Key) after = i;
        ensureLineEnd(after);
        // Inserting shifts every later index by one, which the code does not reuse afterwards.
        records_.insert(records_.begin() + static_cast<std::ptrdiff_t>(after) + 1,
                        store(keyLine, Kind::Key, 0, key.size()));
        return true;
    }

    // The last line must end before the new header, or "[section]" would be appended to it.
    if (!records_.empty()) ensureLineEnd(records_.size() - 1);
    const std::string headerLine = "[" + std::string(section) + "]" + std::string(kCrLf);
    // Name offset 1 skips the '['.
    records_.push_back(store(headerLine, Kind::Section, 1, section.size()));
    records_.push_back(store(keyLine, Kind::Key, 0, key.size()));
    return true;
}

std::string IniFile::serialize() const {
    std::string out;
    // The size reserved is the live bytes plus room for the mark.
    out.reserve(buf_.size() - garbage_ + kBom.size());
    if (bom_) out += kBom;
    for (const Record &r : records_) out += bytesOf(r);
    return out;
}

bool IniFile::save(const std::string &path) const {
    // An empty path, or a document whose file could not be read, is never written.
    if (readOnly_ || path.empty()) return false;
    return replaceFile(path, serialize());
}

std::string readIni(const std::string &path, std::string_view section, std::string_view key,
                    std::string_view defaultValue) {
    IniFile f;
    // The load result is ignored: a missing or unreadable file leaves an empty document, so the
    // default comes back.
    f.load(path);
    return f.read(section, key, defaultValue);
}

bool writeIni(const std::string &path, std::string_view section, std::string_view key,
              std::string_view value) {
    IniFile f;
    // Missing is allowed, so a write creates the file. Unreadable is refused before anything is
    // written.
    if (f.load(path) == IniFile::LoadResult::Unreadable) return false;
    return f.write(section, key, value) && f.save(path);
}

}  // namespace rt
