#include "qel_util/files/files.h"

#include "qel/files.h"

#include <algorithm>
#include <charconv>
#include <cstdlib>

#include "qel_util/files/file_system.h"
#include "runtime/texts.h"

namespace qel::files {
namespace {

struct Item {
    std::string rel;  // "/sub/name": from the tree's root, with a leading "/"
    int64_t size = 0;
    int64_t mtime = 0;  // nanoseconds
};

struct Listing {
    std::vector<Item> items;
    std::vector<std::string> failed;  // relative folders that could not be listed ("" the root)
};

// Files of a tree, never entering a folder that is a link (a link back up would never end).
// `source`: links to files count as those files, other links are left out; in the destination
// every link is an item, so that it is replaced or deleted as a link.
void listTree(const std::string &root, const std::string &rel, bool source, Listing &out) {
    std::vector<fsys::Entry> entries;
    int error = 0;
    if (!fsys::listFolder(root + rel, entries, error)) {
        out.failed.push_back(rel);
        return;
    }
    for (fsys::Entry &e : entries) {
        std::string path = rel + "/" + e.name;
        if (e.directory) {
            listTree(root, path, source, out);
        } else if (e.regular || (!source && e.link)) {
            out.items.push_back({std::move(path), e.size, e.mtime});
        }
    }
}

// Below a folder whose listing failed (or is that folder's file)?
bool under(const std::string &rel, const std::vector<std::string> &folders) {
    return std::any_of(folders.begin(), folders.end(), [&](const std::string &f) {
        return rel.size() > f.size() && fsys::compareNames(std::string_view(rel).substr(0, f.size()), f) == 0 &&
               rel[f.size()] == '/';
    });
}

// Makes the folders of a relative path under an existing root, remembering the last one made so
// that the files of one folder cost one check.
class FolderMaker {
public:
    explicit FolderMaker(std::string root) : root_(std::move(root)) {}
    bool make(const std::string &relFolder) {
        if (fsys::compareNames(relFolder, last_) == 0) return true;
        size_t at = 0;
        while (at != std::string::npos) {
            at = relFolder.find('/', at + 1);
            int error = 0;
            if (!fsys::makeFolder(root_ + relFolder.substr(0, at), error)) return false;
        }
        last_ = relFolder;
        return true;
    }

private:
    std::string root_;
    std::string last_ = "";
};

// The position of the first separator at or after `from`, or npos.
size_t nextSeparator(std::string_view path, size_t from) {
    for (size_t at = from; at < path.size(); ++at) {
        if (fsys::isSeparator(path[at])) return at;
    }
    return std::string::npos;
}

// Every level of a path below its root, absolute or relative; true when it is a folder at the end.
bool makeLevels(const std::string &path) {
    for (size_t at = nextSeparator(path, std::max<size_t>(fsys::rootLength(path), 1));;
         at = nextSeparator(path, at + 1)) {
        const std::string level = path.substr(0, at);
        int error = 0;
        if (!level.empty() && !fsys::isSeparator(level.back()) && !fsys::makeFolder(level, error)) return false;
        if (at == std::string::npos) break;
    }
    return fsys::isFolder(path);
}

void plainCopy(const std::string &from, const std::string &to, TreeResult &r) {
    int error = 0;
    if (!fsys::isFolder(to) && !makeLevels(to)) return;
    std::vector<fsys::Entry> entries;
    if (!fsys::listFolder(from, entries, error)) {
        r.unlisted.push_back(from);
        return;
    }
    for (const fsys::Entry &e : entries) {
        const std::string a = from + "/" + e.name, b = to + "/" + e.name;
        if (e.directory) {
            plainCopy(a, b, r);
        } else if (e.regular) {
            if (fsys::copyFile(a, b, error))
                ++r.copied;
            else
                ++r.copyFailures;
        }
    }
}

// A path without the separators at its end (a root such as "/" keeps its own).
std::string withoutSlash(std::string path) {
    const size_t root = std::max<size_t>(fsys::rootLength(path), 1);
    while (path.size() > root && fsys::isSeparator(path.back())) path.pop_back();
    return path;
}

std::string unescapeMount(std::string_view field) {
    // The mount table writes blanks, tabs, newlines and backslashes as \040, \011, \012, \134.
    std::string out;
    for (size_t i = 0; i < field.size(); ++i) {
        if (field[i] == '\\' && i + 3 < field.size()) {
            int value = 0;
            const auto [end, ec] = std::from_chars(field.data() + i + 1, field.data() + i + 4, value, 8);
            if (ec == std::errc() && end == field.data() + i + 4) {
                out += static_cast<char>(value);
                i += 3;
                continue;
            }
        }
        out += field[i];
    }
    return out;
}

int32_t megabytes(uint64_t bytes) {
    return static_cast<int32_t>(std::min<uint64_t>(bytes / 1024 / 1024, 2147483647u));
}

}  // namespace

bool sameTime(int64_t a, int64_t b, int64_t resolution) {
    // In unsigned arithmetic: times far apart must not overflow into "close".
    const uint64_t apart = a > b ? static_cast<uint64_t>(a) - static_cast<uint64_t>(b)
                                 : static_cast<uint64_t>(b) - static_cast<uint64_t>(a);
    return apart < static_cast<uint64_t>(std::max<int64_t>(resolution, 1));
}

bool copyFile(const std::string &from, const std::string &to) {
    int error = 0;
    return fsys::copyFile(from, to, error);
}

TreeResult copyTree(const std::string &sourceIn, const std::string &destinationIn, uint32_t mode) {
    TreeResult r;
    const std::string source = withoutSlash(sourceIn), destination = withoutSlash(destinationIn);
    r.sourceFound = fsys::isFolder(source);
    if (mode == kPlainCopy) {
        plainCopy(source, destination, r);
        return r;
    }
    if (mode != kUpdate && mode != kMirror) return r;

    Listing from, to;
    if (r.sourceFound)
        listTree(source, "", true, from);
    else
        from.failed.push_back("");  // a missing source is a listing that failed: nothing to delete
    if (fsys::isFolder(destination)) listTree(destination, "", false, to);
    r.unlisted = from.failed;
    // In the file system's own order: where letter case does not matter, "A.txt" in the source and
    // "a.txt" in the destination are one file, to update, never to copy and then delete.
    const auto byRel = [](const Item &a, const Item &b) { return fsys::compareNames(a.rel, b.rel) < 0; };
    std::sort(from.items.begin(), from.items.end(), byRel);
    std::sort(to.items.begin(), to.items.end(), byRel);

    struct Action {
        const Item *source;  // nullptr: delete
        const Item *target;
    };
    std::vector<Action> actions;
    // Times compare to the nanosecond where both trees keep them so: a change a fraction of a
    // second after the last copy is a change. Where a side keeps times more coarsely (FAT's even
    // seconds, a share's 100 ns), a copy holds its source's time only that finely, and times
    // closer than that are one, or every synchronisation would copy every file again. Each tree
    // is taken at its root's file system.
    const int64_t resolution = to.items.empty() ? 1
                                                : std::max(fsys::timeResolution(source), fsys::timeResolution(destination));
    auto s = from.items.begin(), d = to.items.begin();
    while (s != from.items.end() || d != to.items.end()) {
        if (s == from.items.end() || (d != to.items.end() && fsys::compareNames(d->rel, s->rel) < 0)) {
            actions.push_back({nullptr, &*d++});
        } else if (d == to.items.end() || fsys::compareNames(s->rel, d->rel) < 0) {
            actions.push_back({&*s++, nullptr});
        } else {
            // The source wins whenever they differ, older or newer: it is the reference.
            if (s->size != d->size || !sameTime(s->mtime, d->mtime, resolution)) actions.push_back({&*s, &*d});
            ++s;
            ++d;
        }
    }

    FolderMaker folders(destination);
    bool rootMade = fsys::isFolder(destination);
    for (const Action &a : actions) {
        int error = 0;
        if (a.source != nullptr) {
            const std::string &rel = a.source->rel;
            if (!rootMade) rootMade = makeLevels(destination);
            if (!folders.make(rel.substr(0, rel.rfind('/'))) ||
                !fsys::copyFile(source + rel, destination + rel, error)) {
                ++r.copyFailures;
                continue;
            }
            ++r.copied;
        } else if (mode == kMirror) {
            const std::string &rel = a.target->rel;
            if (std::find(from.failed.begin(), from.failed.end(), "") != from.failed.end() ||
                under(rel, from.failed)) {
                ++r.keptUnlisted;
                continue;
            }
            if (fsys::removeFile(destination + rel, error))
                ++r.deleted;
            else
                ++r.deleteFailures;
        }
    }
    return r;
}

bool createFolderTree(const std::string &path) {
    // A relative path would depend on the current folder, which another thread may change.
    if (!fsys::isAbsolute(path)) return false;
    return makeLevels(path);
}

int32_t deleteFolder(const std::string &pathIn) {
    const std::string path = withoutSlash(pathIn);
    if (path.empty()) return QEL_DELETE_EMPTY_PATH;
    if (!fsys::exists(path)) return QEL_DELETE_NOT_FOUND;
    // A slip of the host (an empty variable before "/", a home folder) must not empty a machine.
    const auto real = fsys::realPath(path);
    const auto home = fsys::realPath(fsys::homeFolder());
    if (fsys::isRootFolder(path) ||
        (real && (fsys::isRootFolder(*real) || (home && fsys::compareNames(*real, *home) == 0))))
        return QEL_DELETE_ACCESS_DENIED;
    int error = 0;
    return fsys::removeTree(path, error) ? QEL_DELETE_DONE : fsys::windowsError(error);
}

std::optional<std::pair<std::string, std::string>> splitPath(std::string_view path) {
    size_t at = path.size();
    while (at > 0 && !fsys::isSeparator(path[at - 1])) --at;
    if (at-- == 0) return std::nullopt;
    return std::make_pair(std::string(path.substr(0, at + 1)), std::string(path.substr(at + 1)));
}

std::optional<std::string> universalName(const std::string &pathIn, std::string_view mountinfo) {
    const std::string path = fsys::realPath(pathIn).value_or(pathIn);
    std::string bestPoint, bestType, bestSource;
    size_t lineStart = 0;
    while (lineStart < mountinfo.size()) {
        size_t lineEnd = mountinfo.find('\n', lineStart);
        if (lineEnd == std::string_view::npos) lineEnd = mountinfo.size();
        const std::string_view line = mountinfo.substr(lineStart, lineEnd - lineStart);
        lineStart = lineEnd + 1;
        // id parent major:minor root mountpoint options [optional fields] - fstype source options
        std::vector<std::string_view> fields;
        for (size_t at = 0; at < line.size();) {
            const size_t end = std::min(line.find(' ', at), line.size());
            fields.push_back(line.substr(at, end - at));
            at = end + 1;
        }
        const auto dash = std::find(fields.begin(), fields.end(), "-");
        if (fields.size() < 5 || dash == fields.end() || fields.end() - dash < 3) continue;
        const std::string point = unescapeMount(fields[4]);
        const bool contains = point == "/" || path == point ||
                              (path.size() > point.size() && path.compare(0, point.size(), point) == 0 &&
                               path[point.size()] == '/');
        if (!contains || point.size() < bestPoint.size()) continue;
        bestPoint = point;
        bestType = std::string(dash[1]);
        bestSource = unescapeMount(dash[2]);
    }
    const bool network = bestType == "cifs" || bestType == "smb3" || bestType == "nfs" || bestType == "nfs4" ||
                         bestType == "fuse.sshfs";
    if (!network) return std::nullopt;
    std::string rest = path.substr(bestPoint == "/" ? 0 : bestPoint.size());
    while (!bestSource.empty() && bestSource.back() == '/' && !rest.empty()) bestSource.pop_back();
    return bestSource + rest;
}

std::string relativeToCurrent(const std::string &path) {
    const auto cwd = fsys::currentFolder();
    if (!cwd || path.empty()) return path;
    const std::string here = fsys::realPath(*cwd).value_or(*cwd);
    // A file that does not exist yet: its folder resolved, its name kept.
    std::optional<std::string> real = fsys::realPath(path);
    if (!real) {
        const auto parts = splitPath(path);
        const std::string folder = !parts ? "." : (parts->first.size() <= fsys::rootLength(path) ? parts->first
                                                                                                : withoutSlash(parts->first));
        if (const auto f = fsys::realPath(folder)) {
            const std::string resolved = withoutSlash(*f);
            const std::string name = parts ? parts->second : path;
            // Joined with the separator the system's own answer uses.
            size_t sep = resolved.size();
            while (sep > 0 && !fsys::isSeparator(resolved[sep - 1])) --sep;
            const char separator = sep > 0 ? resolved[sep - 1] : '/';
            real = fsys::isSeparator(resolved.back()) ? resolved + name : resolved + separator + name;
        }
    }
    if (!real) return path;
    // Below the current folder: its whole name, then a separator (a root ends with its own).
    const size_t cut = fsys::isSeparator(here.back()) ? here.size() : here.size() + 1;
    if (real->size() > cut && fsys::compareNames(std::string_view(*real).substr(0, here.size()), here) == 0 &&
        fsys::isSeparator((*real)[cut - 1]))
        return real->substr(cut);
    return path;
}

std::optional<Memory> memoryFrom(std::string_view meminfo, uint64_t addressSpace, uint64_t addressUsed) {
    auto field = [&](std::string_view name) -> std::optional<uint64_t> {
        for (size_t at = meminfo.find(name); at != std::string_view::npos; at = meminfo.find(name, at + 1)) {
            if (at != 0 && meminfo[at - 1] != '\n') continue;
            size_t v = at + name.size();
            while (v < meminfo.size() && meminfo[v] == ' ') ++v;
            uint64_t kb = 0;
            const auto [end, ec] = std::from_chars(meminfo.data() + v, meminfo.data() + meminfo.size(), kb);
            if (ec != std::errc()) return std::nullopt;
            return kb * 1024;
        }
        return std::nullopt;
    };
    const auto total = field("MemTotal:"), available = field("MemAvailable:");
    if (!total || !available || *total == 0) return std::nullopt;
    const uint64_t swapTotal = field("SwapTotal:").value_or(0), swapFree = field("SwapFree:").value_or(0);
    Memory m;
    m.totalPhys = *total;
    m.availPhys = std::min(*available, *total);
    m.load = 100 - m.availPhys * 100 / m.totalPhys;
    m.totalPageFile = *total + swapTotal;
    m.availPageFile = m.availPhys + swapFree;
    m.totalVirtual = addressSpace;
    m.availVirtual = addressSpace > addressUsed ? addressSpace - addressUsed : 0;
    return m;
}

std::optional<int32_t> memoryQuantity(const Memory &m, std::string_view name) {
    if (name == "MEMORYLOAD") return static_cast<int32_t>(m.load);
    if (name == "TOTALPHYS") return megabytes(m.totalPhys);
    if (name == "AVAILPHYS") return megabytes(m.availPhys);
    if (name == "TOTALPAGEFILE") return megabytes(m.totalPageFile);
    if (name == "AVAILPAGEFILE") return megabytes(m.availPageFile);
    if (name == "TOTALVIRTUAL") return megabytes(m.totalVirtual);
    if (name == "AVAILVIRTUAL") return megabytes(m.availVirtual);
    return std::nullopt;
}

std::optional<int32_t> diskQuantity(const Disk &d, std::string_view name) {
    if (name == "FREEBYTESAVAILABLE") return megabytes(d.availableToCaller);
    if (name == "TOTALNUMBEROFBYTES") return megabytes(d.total);
    if (name == "TOTALNUMBEROFFREEBYTES") return megabytes(d.free);
    return std::nullopt;
}

}  // namespace qel::files
