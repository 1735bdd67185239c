// The faults the tests plant in the file layer (file_system.h, namespace testing): the same on
// every system, read by each system's file (file_system_linux.cpp, file_system_win32.cpp) where
// the real failure would come from.
#pragma once

#include <cstdint>
#include <string>

namespace qel::fsys::faults {

// Whether listing this folder is to fail as an unreadable one would.
bool listingFails(const std::string &folder);

// Whether copies count their bytes against a limit: the system's own copy, which passes no byte
// through the library, cannot be cut short, so a limited copy goes through a buffer.
bool writesLimited();
// How many of `wanted` bytes the next write may take: all of them without a limit; 0 once the
// limit is used up, where the write is to fail as on a full disk.
uint64_t writable(uint64_t wanted);
// Counts bytes written against the limit.
void wrote(uint64_t bytes);

}  // namespace qel::fsys::faults
