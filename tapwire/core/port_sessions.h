// Port sessions: the state of every port Tapwire may open (an open flag and the pending text the
// reader keeps between calls), and the group routines that open, close and flush the ports of the
// port table through the library.
#pragma once

#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "tapwire/core/settings.h"

namespace tapwire {

// Every port number a port name can give ("COM" and up to three digits: 0 to 998) has a state.
constexpr int kPortStates = 999;
constexpr int32_t kPendingCapacity = 1000;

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

class PortSessions {
public:
    PortSessions() : states_(kPortStates) {}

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

    // What each present port name leads to ("COM3" -> "/dev/ttyUSB0, FT232R USB UART (A10K5XYZ)"),
    // so that the open report says which device a name meant. Set from the window's thread while
    // the reading thread may open ports, hence the lock.
    void setDeviceLabels(std::map<std::string, std::string> labels);

private:
    std::string deviceLabel(const std::string &portCom) const;

    std::vector<PortState> states_;
    mutable std::mutex labelsMutex_;
    std::map<std::string, std::string> labels_;
};

}  // namespace tapwire
