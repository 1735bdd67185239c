/*
 * Opens, configures, reads, writes and closes serial ports through the serial layer, and lets a
 * caller wait on several ports at once. initCom opens the port, sets an option and then the line
 * parameters, and on a failure at either stage builds a translated message and closes the port.
 * waitCom and wakeCom share one process-wide waker, so another thread can end a wait early. The C
 * entry points turn caller pointers and lengths into texts and spans, and copy results back.
 */
#include "qel_util/serial/port_io.h"

#include "qel/serial.h"
#include "qel_util/serial/messages.h"
#include "qel_util/serial/serial_layer.h"
#include "runtime/texts.h"

#include <span>
#include <vector>

#include "runtime/waker.h"

namespace qel {
namespace {

// Case-sensitive after trimming the right end: "Odd " gives 1 but "odd" gives 0.
int parityCode(std::string_view name) {
    name = rt::trimRight(name);
    if (name == "Odd") return 1;
    if (name == "Even") return 2;
    return 0;  // "None", and every name the driver has no code for ("Mark", "Space", "none")
}

}  // namespace

// Returns the code of the failing stage (open or line setup), or QEL_COM_OPENED; `message` is
// filled only on failure and only when non-null.
int16_t initCom(const InitComArgs &a, std::string *message) {
    com::OpenOptions options;
    options.window = a.window;
    // A flow of 2 selects hardware flow, 1 selects XON/XOFF, and any other value selects neither.
    options.hardwareFlow = a.flow == 2;
    options.xonXoff = a.flow == 1;
    // The debug file name is right-trimmed and cut to 255 characters.
    options.debugFile = std::string(rt::trimRight(a.debugFile).substr(0, 255));

    int code = com::open(a.port, options);
    if (code != com::kOpened) {
        if (message) *message = comInitErrorMessage(a.language, code, openStageText(code));
        // A failed open leaves nothing open of its own. "Already open in this application" means
        // an earlier open holds the port: closing here would stop that holder's reading (two
        // table rows naming one port), so the port is left to it.
        if (code != com::kInUseHere) com::close(a.port, a.window);
        return static_cast<int16_t>(code);
    }
    com::setOption(a.port, 5000);
    // Stop bits arrive as text and are turned into a number, clamped to the int32_t range; for
    // example "1" gives 1.
    const int32_t stopBits = rt::clampToInt32(rt::numericValue(a.stopBits));
    code = com::setLine(a.port, a.baud, parityCode(a.parity), a.dataBits, stopBits);
    if (code != com::kLineSet) {
        if (message) *message = comInitErrorMessage(a.language, code, lineStageText(code));
        // The open succeeded in this call, so a failed line setup closes the port again before
        // returning.
        com::close(a.port, a.window);
        return static_cast<int16_t>(code);
    }
    return QEL_COM_OPENED;
}

// The flush's result is returned unchanged.
int32_t videCom(int port) { return com::flush(port); }

void closeCom(int port, uint32_t window) { com::close(port, window, true); }

int16_t readComChar(int port) { return static_cast<int16_t>(com::readByte(port)); }

// Only the low byte is sent, so 0x141 sends 0x41; the result is 1 when writeByte reports success,
// else 0.
int16_t sendComChar(int port, int32_t code) {
    return com::writeByte(port, static_cast<uint8_t>(code & 0xFF)) ? 1 : 0;
}

// Each byte adds two hex characters up to 99 in all: 49 bytes give 98 characters, and the 50th
// adds just its first character.
std::string readComHex(int port) {
    constexpr size_t kCapacity = 99;
    const com::Exchange exchange(port);
    std::string text;
    // Always drain the port, even once the text is full: later bytes are read and lost.
    while (com::count(port) != 0) {
        int byte = com::readByte(port);
        if (byte < 0) break;  // the count promised a byte that did not come: the line is gone
        if (text.size() < kCapacity) {
            text += rt::hexByte(static_cast<uint8_t>(byte)).substr(0, kCapacity - text.size());
        }
    }
    return text;
}

// Right-trimmed and cut to 999 characters; an empty or all-blank text sends a single NUL byte
// instead. The result is always 0.
int16_t sendLs4000(int port, std::string_view text) {
    text = rt::trimRight(text).substr(0, 999);
    if (text.empty()) {
        com::writeByte(port, 0x00);
    } else {
        com::writeText(port, text);
    }
    return 0;
}

// Compared upper-cased after trimming, so "symbol " and "Metrologic" both send the ACK byte 0x06;
// any other model sends nothing.
int16_t confirmeLecteur(int port, std::string_view model) {
    const std::string upper = rt::toUpper1252(rt::trimRight(model));
    if (upper == "SYMBOL" || upper == "METROLOGIC") sendLs4000(port, "\x06");
    return 0;
}

int32_t theDeviceIsReady(int port) { return com::ready(port); }

namespace {
// A function-local static: one waker for the process, built on first use and shared by waitCom and
// wakeCom.
rt::Waker &comWaker() {
    static rt::Waker waker;
    return waker;
}
}  // namespace

// `states`, when not null, must hold one byte per port; every byte is reset to QEL_WAIT_NOTHING
// before any port is marked.
int32_t waitCom(std::span<const int16_t> ports, uint8_t *states, int32_t timeoutMs) {
    rt::Waker &waker = comWaker();
    std::vector<int> numbers(ports.begin(), ports.end());
    const std::vector<com::Ready> ready = com::waitAny(numbers, timeoutMs, waker);
    if (states)
        for (size_t i = 0; i < ports.size(); ++i) states[i] = QEL_WAIT_NOTHING;
    if (ready.empty()) {
        // Nothing ready and no wake means a timeout; after a wake the flag is cleared, so the same
        // wake cannot end a later wait.
        if (!waker.woken()) return QEL_WAIT_TIMED_OUT;
        waker.clear();
        return QEL_WAIT_WOKEN;
    }
    for (const com::Ready &r : ready) {
        if (!states) break;
        // The first entry that names the port; a port named twice is reported once.
        for (size_t i = 0; i < ports.size(); ++i) {
            if (ports[i] != r.port) continue;
            states[i] = r.lost ? QEL_WAIT_LOST : QEL_WAIT_READABLE;
            break;
        }
    }
    // This counts the entries com::waitAny returned, not the states that were set.
    return static_cast<int32_t>(ready.size());
}

void wakeCom() { comWaker().wake(); }

void interruptCom(int port) { com::interrupt(port); }

void debugDisplayCommErrors(int port, uint16_t options) { com::showErrors(port, options); }

}  // namespace qel

// ---- C ABI ------------------------------------------------------------------------------------

extern "C" {

QEL_API int16_t QEL_INIT_COM(int16_t port, uint16_t window, int32_t baud, int32_t dataBits,
                             const char *parity, int32_t parityLen, const char *stopBits,
                             int32_t stopBitsLen, int32_t flow, int32_t language, char *message,
                             int32_t messageCapacity, const char *debugFile, int32_t debugFileLen) {
    qel::InitComArgs a;
    a.port = port;
    a.window = window;
    a.baud = baud;
    a.dataBits = dataBits;
    a.parity = rt::argText(parity, parityLen);
    a.stopBits = rt::argText(stopBits, stopBitsLen);
    a.flow = flow;
    a.language = language;
    a.debugFile = rt::argText(debugFile, debugFileLen);
    std::string text;
    int16_t code = qel::initCom(a, &text);
    // On success the caller's message buffer is left untouched.
    if (code != 0) rt::putCString(message, messageCapacity, text);
    return code;
}

QEL_API int32_t QEL_VIDE_COM(int16_t port) { return qel::videCom(port); }

QEL_API void QEL_CLOSE_COM(int16_t port, uint16_t window) { qel::closeCom(port, window); }

QEL_API int16_t READ_COM_CHAR(int16_t port) { return qel::readComChar(port); }

QEL_API int16_t SEND_COM_CHAR(int16_t port, int16_t code) { return qel::sendComChar(port, code); }

QEL_API int32_t READ_COM_HEX(int16_t port, char *result, int32_t capacity) {
    return rt::putResult(result, capacity, qel::readComHex(port));
}

QEL_API int16_t SEND_LS4000(int16_t port, const char *text, int32_t len) {
    return qel::sendLs4000(port, rt::argText(text, len));
}

QEL_API int16_t QEL_CONFIRME_LECTEUR(int16_t port, const char *model, int32_t len) {
    return qel::confirmeLecteur(port, rt::argText(model, len));
}

QEL_API int32_t THEDEVICEISREADY(int16_t port) { return qel::theDeviceIsReady(port); }

QEL_API int32_t QEL_WAIT_COM(const int16_t *ports, uint8_t *states, int32_t count,
                             int32_t timeoutMs) {
    // A null pointer or a count of zero or less gives an empty span, so no port is handed to the
    // wait.
    const size_t n = ports && count > 0 ? static_cast<size_t>(count) : 0;
    return qel::waitCom(std::span<const int16_t>(ports, n), states, timeoutMs);
}

QEL_API void QEL_WAKE_COM(void) { qel::wakeCom(); }

QEL_API void QEL_INTERRUPT_COM(int16_t port) { qel::interruptCom(port); }

QEL_API void DEBUGDISPLAYCOMMERRORS(int16_t port, uint16_t options) {
    qel::debugDisplayCommErrors(port, options);
}

}  // extern "C"
