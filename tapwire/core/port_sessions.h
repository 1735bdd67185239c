// Port sessions: the state of every port Tapwire may open (an open flag and the pending text the
// reader keeps between calls), and the group routines that open, close and flush the ports of the
// port table through the library.
#pragma once

#include <cstdint>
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
    std::string report;   // " OPEN: COM3 9600  None-8-1    Success" lines, CR LF between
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

private:
    std::vector<PortState> states_;
};

}  // namespace tapwire
