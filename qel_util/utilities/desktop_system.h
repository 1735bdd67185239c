// What the process, address, window and font helpers need from the operating system. One file per
// OS implements it (desktop_system_linux.cpp); the rules live in desktop.cpp.
//
// X11 and fontconfig are loaded with dlopen the first time a function needs them, so a host that
// uses none of these functions needs neither installed.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "qel_util/utilities/desktop.h"

namespace qel::dsys {

// The path of this process's program, as the system gives it.
std::optional<std::string> ownProgramPath();
// The program of every process that can be seen; nothing when the process list cannot be read.
std::optional<std::vector<desktop::ProcessProgram>> runningPrograms();

// Whether process `pid` has this library loaded as libqel_util.so (its memory map names it).
bool processUsesLibrary(int32_t pid);

// The host name (gethostname); nothing when it has none.
std::optional<std::string> hostName();
// The IPv4 addresses a host name resolves to, in the resolver's order (host byte order); empty
// when it does not resolve. No packets are sent beyond what the resolver itself does.
std::vector<uint32_t> resolveIPv4(const std::string &name);
// The IPv4 addresses of the interfaces, in the system's order.
std::vector<desktop::Interface> interfaces();
// The interface of the default route (/proc/net/route), or empty.
std::string defaultRouteInterface();

}  // namespace qel::dsys
