// What the process, address, window and font helpers need from the operating system. One file per
// OS implements it (desktop_system_linux.cpp, desktop_system_win32.cpp); the rules live in
// desktop.cpp. Texts here are UTF-8.
//
// X11 and fontconfig are loaded with dlopen the first time a function needs them, so a host that
// uses none of these functions needs neither installed. On Windows the system libraries beyond
// kernel32 and user32 (Winsock, IP Helper, GDI) are loaded the same way, on first use.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "qel_util/desktop/desktop.h"

namespace qel::dsys {

// The characters that end a folder name in a path, the one the system writes first ("/" on Linux;
// "\\" then "/" on Windows, which accepts both).
std::string_view pathSeparators();

// The path of this process's program, as the system gives it.
std::optional<std::string> ownProgramPath();
// The program of every process that can be seen; nothing when the process list cannot be read.
std::optional<std::vector<desktop::ProcessProgram>> runningPrograms();

// Whether process `pid` has this library loaded (libqel_util.so in its memory map; qel_util.dll
// among its modules).
bool processUsesLibrary(int32_t pid);

// The host name (gethostname); nothing when it has none.
std::optional<std::string> hostName();
// The IPv4 addresses a host name resolves to, in the resolver's order (host byte order); empty
// when it does not resolve. No packets are sent beyond what the resolver itself does.
std::vector<uint32_t> resolveIPv4(const std::string &name);
// The IPv4 addresses of the interfaces, in the system's order.
std::vector<desktop::Interface> interfaces();
// The interface of the default route (/proc/net/route; the best route to 0.0.0.0), or empty.
std::string defaultRouteInterface();

}  // namespace qel::dsys
