// INI files with private-profile semantics, so that a file written by the Windows programs loads
// unchanged here and one written here loads there.
//
// Bytes are kept as they are (Windows-1252, no conversion). Reading accepts CR LF, LF or a lone CR
// as line end and skips a UTF-8 byte-order mark; writing keeps the mark and every untouched line
// byte for byte, and ends the lines it adds with CR LF (a last line without a line end gets one
// before anything is added after it; no blank line is put before a new section).
//
// Lines (after leading blanks and tabs):
//   [name]      a section header; the name is the text up to the first ']', trimmed; what follows
//               the ']' is ignored. A '[' without ']' is not a header.
//   ;...        a comment.
//   name=value  a key (first '='); name and value trimmed of blanks and tabs. A key with an empty
//               name is never found.
//   anything else is kept as it is and has no meaning (it does not end a section).
// Keys above the first header belong to no section and are never found.
//
// Section and key names match without regard to ASCII letter case. Reads use the FIRST section of
// a name and the first key of a name inside it, as Windows does: keys of a repeated section are
// not seen, and writes go to the first one too.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace rt {

// A value read is cut to this many bytes (a 1024-byte buffer of the programs, terminator included).
constexpr size_t kIniValueLimit = 1023;
// A file larger than this is not read at all: it loads as empty and is never replaced by save().
constexpr size_t kIniFileLimit = 16u << 20;
// Writes that would grow the document beyond this fail.
constexpr size_t kIniDocumentLimit = 64u << 20;

// One INI document: load once, read and write many times, save once.
//
// Memory is the document's bytes plus about 20 bytes per section or key line (blank, comment and
// other lines cost nothing extra), plus the lines written since, which are compacted before they
// outgrow the live document.
class IniFile {
public:
    enum class LoadResult {
        Loaded,      // the file was read
        Missing,     // no such file: an empty document, save() creates the file
        Unreadable,  // exists but cannot be read, is not a regular file, or is over kIniFileLimit:
                     // an empty document that save() refuses to write back
    };

    IniFile() = default;
    // A document from bytes in memory (no file behind it; save() writes where it is told). Bytes
    // over kIniFileLimit give an empty document, as a file would.
    static IniFile fromBytes(std::string_view bytes);

    // Replaces the document with the file's contents.
    LoadResult load(const std::string &path);
    // Why the last load() gave Unreadable, to tell a user: "it is a folder, not a file", "it is
    // not a regular file", "it is larger than 16 MiB", or the system's reason ("Permission
    // denied"). Empty after any other result.
    const std::string &loadProblem() const { return loadProblem_; }

    // The value of a key: trimmed, cut at a NUL byte, without one pair of enclosing double or
    // single quotes, cut to kIniValueLimit bytes. Nothing when the section or key is missing.
    std::optional<std::string> get(std::string_view section, std::string_view key) const;
    // get(), or the default (without its trailing blanks, as Windows hands it back).
    std::string read(std::string_view section, std::string_view key,
                     std::string_view defaultValue = {}) const;
    bool hasKey(std::string_view section, std::string_view key) const;

    // Sets a key: the first matching key of the first matching section is rewritten in place as
    // "Name=value" with the name spelled as it already is in the file and its own line end; a
    // missing key is added after the last key line of its section (so blank lines and comments
    // that close the section stay below it); a missing section is added at the end of the file.
    // When the key already reads as `value` would read, its line is left exactly as it is: a save
    // of unchanged values changes no byte.
    // The value is stored as given (reads trim it). False, with the document unchanged, when a
    // name is empty after trimming, a text holds CR, LF or NUL, the section name holds ']', the
    // key name holds '=' or starts with ';' or '[', or the document would exceed its limit.
    bool write(std::string_view section, std::string_view key, std::string_view value);

    // The document's bytes, as save() writes them.
    std::string serialize() const;
    // Writes the document to `path` through a temporary file in the same folder renamed over it,
    // so a crash leaves either the old or the new file. A symbolic link is followed and its target
    // replaced. Keeps the mode of the file replaced. False when the file cannot be written, or
    // when this document was loaded from a file that could not be read (it would be lost).
    bool save(const std::string &path) const;

    // Bytes held for the document: its text (written lines not yet compacted included) and the
    // line records.
    size_t storageBytes() const { return buf_.size() + records_.size() * sizeof(Record); }

private:
    enum class Kind : uint8_t { Section, Key, Text };
    // A section or key line, or a run of lines with no meaning; [begin, end) of buf_, line ends
    // included. For sections and keys, [nameBegin, nameBegin + nameLen) is the trimmed name.
    struct Record {
        uint32_t begin, end, nameBegin, nameLen;
        Kind kind;
    };

    void parse(std::string_view bytes);
    std::string_view bytesOf(const Record &r) const { return {buf_.data() + r.begin, r.end - r.begin}; }
    std::string_view nameOf(const Record &r) const { return {buf_.data() + r.nameBegin, r.nameLen}; }
    std::string_view rawValueOf(const Record &r) const;
    std::optional<size_t> findSection(std::string_view section) const;
    size_t sectionEnd(size_t header) const;  // index of the next header, or records_.size()
    std::optional<size_t> findKey(size_t header, std::string_view key) const;
    bool makeRoom(size_t extra);
    Record store(std::string_view line, Kind kind, size_t nameOffset, size_t nameLen);
    void ensureLineEnd(size_t index);

    bool bom_ = false;
    bool readOnly_ = false;  // loaded from a file that could not be read
    std::string loadProblem_;
    size_t garbage_ = 0;     // bytes of buf_ no record points at any more
    std::string buf_;
    std::vector<Record> records_;
};

// One read from a file: the default when the file, section or key is missing.
std::string readIni(const std::string &path, std::string_view section, std::string_view key,
                    std::string_view defaultValue = {});
// One write to a file (load, write, save). False when the key cannot be written or saved.
bool writeIni(const std::string &path, std::string_view section, std::string_view key,
              std::string_view value);

}  // namespace rt
