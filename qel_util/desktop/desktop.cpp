/*
 * Holds the rules behind the process, address, window and font helpers. The system facts come from
 * the dsys, wsys and fonts layers, and the results are the counts, addresses and flags the host
 * receives. Counting, address choice and name lookup work only on their arguments. The
 * system-facing functions fetch first and then hand over to them. Font paths are built twice:
 * natively in UTF-8 for the system, and in Windows-1252 for messages.
 */
#include "qel_util/desktop/desktop.h"

#include <algorithm>
#include <array>
#include <utility>

#include "qel_util/desktop/desktop_system.h"
#include "qel_util/desktop/font_system.h"
#include "qel_util/desktop/window_system.h"
#include "qel_util/files/file_system.h"
#include "runtime/message.h"
#include "runtime/text_1252.h"
#include "runtime/texts.h"

namespace qel::desktop {

namespace {

constexpr size_t kShortNameLength = 15;  // the kernel keeps this much of a program's name (comm)

char lowerAscii(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool equalNoCase(std::string_view a, std::string_view b) {
    return a.size() == b.size() &&
           std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) { return lowerAscii(x) == lowerAscii(y); });
}

bool isLoopback(uint32_t address) { return (address >> 24) == 127; }

}  // namespace

std::string programFileName(std::string_view path) {
    constexpr std::string_view deleted = " (deleted)";
    // The size check is strictly greater, so a path that is only " (deleted)" is kept whole.
    if (path.size() > deleted.size() && path.substr(path.size() - deleted.size()) == deleted)
        path.remove_suffix(deleted.size());
    // Example: "/usr/bin/prog (deleted)" loses the mark, then the text after the last "/" gives
    // "prog"; a path without a separator is returned whole.
    const auto slash = path.find_last_of(dsys::pathSeparators());
    return std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

int32_t countCopies(std::string_view own, const std::vector<ProcessProgram> &processes) {
    // An empty own name matches nothing, not even a process whose name is empty.
    if (own.empty()) return 0;
    int32_t count = 0;
    for (const auto &p : processes) {
        // A short name holds at most 15 bytes, so own is cut to match: own "averylongprogramname"
        // matches comm "averylongprogra".
        const std::string_view expected = p.shortName ? own.substr(0, kShortNameLength) : own;
        if (equalNoCase(p.name, expected)) ++count;
    }
    return count;
}

int32_t countRunning(std::string_view own) {
    const auto programs = dsys::runningPrograms();
    return programs ? countCopies(own, *programs) : 0;
}

std::optional<uint32_t> chooseAddress(const std::vector<uint32_t> &resolved,
                                      const std::vector<Interface> &interfaces,
                                      std::string_view defaultRouteInterface) {
    if (resolved.empty()) return std::nullopt;
    for (uint32_t a : resolved)
        if (!isLoopback(a)) return a;
    // An interface counts only when it is up, not flagged loopback, and its address is not in
    // 127.x.
    const auto usable = [](const Interface &i) { return i.up && !i.loopback && !isLoopback(i.address); };
    for (const auto &i : interfaces)
        if (usable(i) && !defaultRouteInterface.empty() && i.name == defaultRouteInterface) return i.address;
    for (const auto &i : interfaces)
        if (usable(i)) return i.address;
    return std::nullopt;
}

std::string dotted(uint32_t a) {
    return std::to_string(a >> 24) + "." + std::to_string((a >> 16) & 0xFF) + "." +
           std::to_string((a >> 8) & 0xFF) + "." + std::to_string(a & 0xFF);
}

std::string hostAddress() {
    const auto name = dsys::hostName();
    // No host name, or an empty one, gives an empty text without any lookup.
    if (!name || name->empty()) return {};
    const auto address = chooseAddress(dsys::resolveIPv4(*name), dsys::interfaces(), dsys::defaultRouteInterface());
    return address ? dotted(*address) : std::string();
}

int showCommand(std::string_view name) {
    static constexpr std::array<std::pair<std::string_view, int>, 13> kStates = {{
        {"SW_FORCEMINIMIZE", 11}, {"SW_HIDE", 0}, {"SW_MAXIMIZE", 3}, {"SW_MINIMIZE", 6}, {"SW_RESTORE", 9},
        {"SW_SHOW", 5}, {"SW_SHOWDEFAULT", 10}, {"SW_SHOWMAXIMIZED", 3}, {"SW_SHOWMINIMIZED", 2},
        {"SW_SHOWMINNOACTIVE", 7}, {"SW_SHOWNA", 8}, {"SW_SHOWNOACTIVATE", 4}, {"SW_SHOWNORMAL", 1},
    }};
    // Exact, case-sensitive match in table order; SW_MAXIMIZE and SW_SHOWMAXIMIZED share one
    // command.
    for (const auto &[n, command] : kStates)
        if (n == name) return command;
    return 0;
}

uint8_t windowAction(std::string_view title, std::string_view action, std::string_view windowClass) {
    const std::string verb = rt::toUpper1252(rt::trimRight(action));
    // Any other verb, "SEARCH_CLAWIN" included, only searches; that verb's answer is decided after
    // the search.
    const wsys::WindowAction what = verb == "CLOSE"              ? wsys::WindowAction::Close
                                    : verb == "BRINGWINDOWTOTOP" ? wsys::WindowAction::ToTop
                                                                 : wsys::WindowAction::Find;
    // Every Windows-1252 text has a UTF-8 form, so a title always converts; a window whose title
    // holds a character outside Windows-1252 cannot be named and is never found.
    const auto found = wsys::actOnWindow(rt::utf8From1252(rt::trimRight(title)),
                                         rt::utf8From1252(rt::trimRight(windowClass)), what);
    if (!found.found) return 0;
    if (verb == "SEARCH_CLAWIN") {
        // rfind at position 0 tests the prefix only; a runtime class answers without reading the
        // owning process.
        if (found.className.rfind(kRuntimeClassPrefix, 0) == 0) return 1;
        // Otherwise the window's process is checked for this library.
        return dsys::processUsesLibrary(found.pid) ? 1 : 0;
    }
    return found.done ? 1 : 0;
}

std::optional<FontFile> fontFile(std::string_view name) {
    const auto folder = fsys::currentFolder();
    if (!folder || folder->empty()) return std::nullopt;
    const std::string_view clipped = rt::trimRight(name);
    const char sep = dsys::pathSeparators().front();
    // On Linux this is "/FONT/": current folder "/home/u" and name "Arial.ttf  " give
    // "/home/u/FONT/Arial.ttf".
    const std::string sub = std::string(1, sep) + "FONT" + sep;
    FontFile f;
    f.native = *folder + sub + rt::utf8From1252(clipped);
    // A current folder that Windows-1252 cannot spell is shown as the system spells it.
    f.shown = rt::cp1252FromUtf8(*folder).value_or(*folder) + sub + std::string(clipped);
    return f;
}

void showFontFailure(std::string_view name, const char *verb) {
    const auto file = fontFile(name);
    // Without a readable current folder, the message names the clipped name alone.
    const std::string shown = file ? file->shown : std::string(rt::trimRight(name));
    rt::showMessage({"Font \"" + shown + "\" couldn't be " + verb + "!", "ERROR", rt::Icon::Warning, rt::Buttons::Ok});
}

int32_t loadFont(std::string_view name) {
    const auto file = fontFile(name);
    // A blank name never reaches the font layer and counts as 0 faces, so it still shows the
    // failure message.
    const int32_t faces = file && !rt::isBlank(name) ? fonts::addApplicationFont(file->native) : 0;
    if (faces == 0) showFontFailure(name, "load");
    return faces;
}

int32_t unloadFont(std::string_view name) {
    const auto file = fontFile(name);
    // Short-circuit order: the font layer is asked only for a path that exists and a name that is
    // not blank.
    const bool removed = file && !rt::isBlank(name) && fonts::removeApplicationFont(file->native);
    if (!removed) showFontFailure(name, "unload");
    return removed ? 1 : 0;
}

}  // namespace qel::desktop
