// The rules of the process, address, window, font and component helpers, apart from the system
// calls they need (desktop_system.h), so that each rule can be tried on any input.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qel::desktop {

// ---- Running copies of a program ---------------------------------------------------------------

// What the system tells of one process's program: its file name, or the first 15 bytes of it when
// only the kernel's short name (comm) could be read.
struct ProcessProgram {
    std::string name;
    bool shortName = false;
};

// The file-name part of an executable's path ("/usr/bin/prog" gives "prog"; on Windows also
// "C:\bin\prog.exe" gives "prog.exe"); the kernel's " (deleted)" mark of a program whose file
// was removed or replaced is left out.
std::string programFileName(std::string_view path);

// How many of `processes` run the program `own` (file names compared ignoring ASCII letter case;
// a short name compares with the first 15 bytes of `own`).
int32_t countCopies(std::string_view own, const std::vector<ProcessProgram> &processes);

// Processes running the program called `own` (a file name), from /proc; 0 when /proc cannot be
// listed.
int32_t countRunning(std::string_view own);

// ---- The host's IPv4 address --------------------------------------------------------------------

struct Interface {
    std::string name;
    uint32_t address = 0;  // IPv4, host byte order
    bool up = false;
    bool loopback = false;
};

// The address to give for the host: the first address the host name resolves to that is not a
// loopback one (127.x); when the name resolves only to loopback addresses (Debian maps it to
// 127.0.1.1), the address of the interface that carries the default route, else the first up,
// non-loopback interface's. Nothing when the name did not resolve or no such address exists.
std::optional<uint32_t> chooseAddress(const std::vector<uint32_t> &resolved,
                                      const std::vector<Interface> &interfaces,
                                      std::string_view defaultRouteInterface);

std::string dotted(uint32_t address);

// The host's address in dotted form, or empty.
std::string hostAddress();

// ---- Windows ------------------------------------------------------------------------------------

// The show command of a show-state name (compared exactly: "sw_show" is not "SW_SHOW"); any other
// name gives 0, the command that hides the window.
int showCommand(std::string_view name);

// The application runtime's windows are known by this class-name prefix.
inline constexpr std::string_view kRuntimeClassPrefix = "ClaWin";

// Finds a top-level window by its title and, when `windowClass` is not blank, its class (all
// Windows-1252, clipped of trailing blanks) and acts by `action` (upper-cased): "CLOSE" and
// "BRINGWINDOWTOTOP" give 1 when the window was reached, "SEARCH_CLAWIN" 1 when it belongs to the
// application runtime (its class starts with "ClaWin", or its process has this library loaded),
// anything else 1 when the window exists. 0 otherwise.
uint8_t windowAction(std::string_view title, std::string_view action, std::string_view windowClass);

// ---- Fonts ---------------------------------------------------------------------------------------

// The font file a host names: "<current folder>/FONT/<name clipped of trailing blanks>" (with
// backslashes on Windows, the current folder in its long form), in the host's Windows-1252 (the
// form messages show) and natively (UTF-8). Nothing when the current folder cannot be read.
struct FontFile {
    std::string shown;
    std::string native;
};
std::optional<FontFile> fontFile(std::string_view name);

// Loads or unloads a font file named as above: the number of faces loaded (0 on failure) and
// 1 or 0. A failure shows `Font "<path>" couldn't be load!` (or "unload!"), caption "ERROR", with
// the warning icon, through the message hook.
int32_t loadFont(std::string_view name);
int32_t unloadFont(std::string_view name);
// That failure message alone, for a name refused before any font is touched; verb "load" or
// "unload".
void showFontFailure(std::string_view name, const char *verb);

}  // namespace qel::desktop
