// The serial devices the Windows tests talk to under Wine: pseudo-terminals that
// tests/wine/serial_peers.py serves and links as COM ports, named to the tests through the
// environment by scripts/test-windows.sh:
//   QEL_WINE_ECHO_PORT, QEL_WINE_ECHO_PORT2  loopback plugs (every byte comes back)
//   QEL_WINE_HANGUP_PORT                     a loopback that unplugs itself on the byte 0x04 and
//                                            is plugged in again about 0.3 s later
//   QEL_WINE_SILENT_PORT                     takes every byte, never answers
//   QEL_WINE_SCANNER_PORT                    a scanner sending QEL_WINE_SCANNER_READING and a
//                                            carriage return four times a second
//   QEL_WINE_SCANNER_PORT2                   the same, for tests/wine/headless_ctrl_c_test.sh alone
//   QEL_WINE_UNPLUGGING_SCANNER_PORT         the same scanner, that unplugs itself on the byte 0x04
//                                            and is plugged in again about 0.3 s later
// CTest runs test programs side by side, and two programs on one pseudo-terminal would take each
// other's bytes (Wine lets a port be opened twice): a test that uses the ports holds a named
// mutex for its whole run.
#pragma once

#include <windows.h>

#include <cstdlib>
#include <string>

namespace qel::test {

inline constexpr unsigned char kHangupByte = 0x04;

// The COM name the script gave for the variable ("COM7"), or empty.
inline std::string winePort(const char *variable) {
    const char *value = std::getenv(variable);
    return value ? std::string(value) : std::string();
}

inline std::string devicePath(const std::string &comName) { return "\\\\.\\" + comName; }

// Held for the lifetime of the object: one test at a time on the serial peers.
class SerialPeersLock {
public:
    SerialPeersLock() : mutex_(::CreateMutexW(nullptr, FALSE, L"Local\\qel-wine-serial-peers")) {
        if (mutex_) {
            const DWORD r = ::WaitForSingleObject(mutex_, 120000);
            held_ = r == WAIT_OBJECT_0 || r == WAIT_ABANDONED;
        }
    }
    ~SerialPeersLock() {
        if (held_) ::ReleaseMutex(mutex_);
        if (mutex_) ::CloseHandle(mutex_);
    }
    SerialPeersLock(const SerialPeersLock &) = delete;
    SerialPeersLock &operator=(const SerialPeersLock &) = delete;
    bool held() const { return held_; }

private:
    HANDLE mutex_;
    bool held_ = false;
};

}  // namespace qel::test
