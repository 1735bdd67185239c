// Port sessions: the state of every port Tapwire may open (an open flag and the pending text the
// reader keeps between calls), the group routines that open, close and flush the ports of the
// port table through the library, and the pass that reads them.
//
// A PortSessions has one owner at a time, and only the owner's thread touches it: the reading
// engine's, handed to the reading thread at Start and handed back at Stop (a move); the port test
// and the console each have their own. Nothing shares the open flags or the pending texts.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "qel/serial.h"
#include "tapwire/core/settings.h"

namespace tapwire {

// Every port number a port name can give ("COM" and up to three digits: 0 to 998) has a state.
constexpr int kPortStates = 999;
constexpr int32_t kPendingCapacity = 1000;
constexpr size_t kReadingWidth = 99;  // characters of a reading that Tapwire keeps
// What the library's device status says, alone, once a port's line is lost (device unplugged).
constexpr int32_t kLineLostStatus = QEL_READY_LINE_LOST;

struct PortState {
    bool open = false;
    char pending[kPendingCapacity] = {};  // handed to the reader by reference, zero-terminated
};

struct OpenReport {
    std::string summary;  // first row's message as a 500-character field + "->COM3,", cut
    // " OPEN: COM3 9600  None-8-1    Success" lines, CR LF between; a port whose device is known
    // ends its line with " \x97 " (a dash) and the device's label.
    std::string report;
    std::string errors;   // the "Communication error" text, "|" already turned into CR LF
};

// What each present port name leads to ("COM3" -> "/dev/ttyUSB0, FT232R USB UART (A10K5XYZ)"),
// so that an open report says which device a name meant. Set from the window's thread while the
// reading thread may open ports, hence the lock; every PortSessions of a core reads the same one.
class DeviceLabels {
public:
    void set(std::map<std::string, std::string> labels);
    std::string of(std::string_view portCom) const;  // empty when the device is not known

private:
    mutable std::mutex mutex_;
    std::map<std::string, std::string, std::less<>> labels_;
};

// A row as a pass reads it, resolved once when reading or a port test begins: the model and the
// terminator as the library takes them, and whether its reader answers only when asked.
struct ReadRow {
    PortRow row;
    std::string model;
    std::string terminator;
    bool asked = false;
};

// The rows a pass reads, in table order: the first row that names each port (a later row on the
// same port could not open it, and must not take the first one's bytes with its own terminator),
// scales left out (they share the table but other software reads them).
std::vector<ReadRow> rowsToRead(const PortTable &table);

// Said when a port's line is lost. watched: reading opens it again once its device is back.
std::string portLostMessage(const PortRow &row, bool watched);

class PortSessions {
public:
    // labels: what the open reports name each port's device with; may be null (no labels). It
    // must outlive the sessions.
    explicit PortSessions(const DeviceLabels *labels = nullptr) : states_(kPortStates), labels_(labels) {}
    PortSessions(PortSessions &&) = default;
    PortSessions &operator=(PortSessions &&) = default;
    PortSessions(const PortSessions &) = delete;
    PortSessions &operator=(const PortSessions &) = delete;

    // The state of a port number; nullptr for a number outside the table.
    PortState *state(int portNumber);
    bool isOpen(int portNumber) const;

    // Opens every active row. showErrorBox: show the collected failures in one message box. A row
    // naming a port that an earlier row opened fails ("Port already in use by the application")
    // and leaves that port open for the earlier row.
    OpenReport openPorts(const PortTable &table, uint16_t window, bool showErrorBox,
                         size_t summaryCapacity);
    // Closes the named port, or every open port of the table when the name is empty, and empties
    // the pending text of each port it closes.
    // Returns the report ("Close Com: COM3, COM1" or "Close Com :COM2"); empty when nothing closed.
    std::string closePorts(const PortTable &table, std::string_view portName, uint16_t window);
    // Discards what waits in every open port of the table and empties its pending text.
    void flushPorts(const PortTable &table);

    // One pass over the rows: the first reading found (earlier rows first), or empty. `found`
    // tells whether any port gave a result, even one that was then dropped (a reader's status
    // line), so that another pass may find more.
    std::string readOnce(const std::vector<ReadRow> &rows, bool &found);
    // The rows whose port is open and whose line is lost (the device was unplugged), scales
    // included; a port two rows name comes once, with the first of them.
    std::vector<PortRow> lostLines(const PortTable &table) const;
    // Closes a port whose line is lost and empties its pending text: the half line it left would
    // otherwise be glued to the first reading once it is open again.
    void closeLost(const PortRow &row, uint16_t window);

private:
    std::string deviceLabel(const std::string &portCom) const;

    std::vector<PortState> states_;
    const DeviceLabels *labels_ = nullptr;
};

}  // namespace tapwire
