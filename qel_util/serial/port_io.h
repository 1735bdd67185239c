// Opening a port with the user's settings, and the port-level helpers that programs and the
// reader protocols use on an open port. C++ face of the exports of the same names.
#pragma once

#include <span>

#include <cstdint>
#include <string>
#include <string_view>

namespace qel {

struct InitComArgs {
    int port = 0;
    uint32_t window = 0;
    int32_t baud = 9600;
    int32_t dataBits = 8;
    std::string_view parity = "None";
    std::string_view stopBits = "1";
    int32_t flow = 0;          // 1 Xon/Xoff, 2 hardware, other none
    int32_t language = 2;
    std::string_view debugFile;
};

// 0 when open and configured; otherwise the port is closed again, the code is returned and
// `message` (when given) receives the reason. `message` is untouched on success. A port already
// open in this process (code 6) stays open for the earlier caller, as that caller configured it.
int16_t initCom(const InitComArgs &args, std::string *message);

int32_t videCom(int port);
void closeCom(int port, uint32_t window);
int16_t readComChar(int port);
int16_t sendComChar(int port, int32_t code);
std::string readComHex(int port);  // at most 99 digits
int16_t sendLs4000(int port, std::string_view text);
int16_t confirmeLecteur(int port, std::string_view model);
int32_t theDeviceIsReady(int port);
// QEL_WAIT_COM, QEL_WAKE_COM, QEL_INTERRUPT_COM (serial.h).
int32_t waitCom(std::span<const int16_t> ports, uint8_t *states, int32_t timeoutMs);
void wakeCom();
void interruptCom(int port);
void debugDisplayCommErrors(int port, uint16_t options);

}  // namespace qel
