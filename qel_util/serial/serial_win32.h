// What the Win32 serial backend shows of itself beyond serial_backend.h, for its tests: how a
// Windows error of opening a device becomes an open code, and how many ports one wait covers.
#pragma once

#include <cstddef>
#include <cstdint>

namespace qel::com::win32 {

// The single place where a Windows error (GetLastError) of opening a device becomes an open code
// (an OpenCode).
int openCodeForError(uint32_t error);

// WaitForMultipleObjects takes at most 64 handles. A wait for ports gives each port two (its read
// event and its interrupt waker) and keeps one for the caller's waker: up to this many ports are
// waited on at once; the ports beyond are looked at every kOverflowSliceMs while the wait lasts.
constexpr size_t kPortsPerWait = 31;
constexpr int64_t kOverflowSliceMs = 20;

}  // namespace qel::com::win32
