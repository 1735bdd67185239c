#include "tapwire/core/port_sessions.h"

#include <cstring>

#include "qel/serial.h"
#include "runtime/message.h"
#include "runtime/texts.h"

namespace tapwire {
namespace {

constexpr size_t kMessageCapacity = 500;
constexpr size_t kErrorCapacity = 500;

std::string lineSettings(const PortRow &row) {
    return row.portCom + " " + std::to_string(row.portSpd) + "  " + row.parity + "-" +
           std::to_string(row.dataBits) + "-" + std::to_string(row.stopBits);
}

std::string replaceBars(const std::string &text) {
    std::string out(text.size() * 2 + 1, '\0');
    const int32_t n = QEL_REMPLACE(text.data(), static_cast<int32_t>(text.size()), "|", 1, "\r\n",
                                   2, out.data(), static_cast<int32_t>(out.size()));
    out.resize(std::min<size_t>(static_cast<size_t>(n), out.size() - 1));
    return out;
}

}  // namespace

PortState *PortSessions::state(int portNumber) {
    if (portNumber < 0 || portNumber >= kPortStates) return nullptr;
    return &states_[static_cast<size_t>(portNumber)];
}

bool PortSessions::isOpen(int portNumber) const {
    if (portNumber < 0 || portNumber >= kPortStates) return false;
    return states_[static_cast<size_t>(portNumber)].open;
}

OpenReport PortSessions::openPorts(const PortTable &table, uint16_t window, bool showErrorBox,
                                   size_t summaryCapacity) {
    OpenReport out;
    for (const PortRow &row : table) {
        if (row.actif == 0) continue;
        if (!out.report.empty()) out.report += "\r\n";
        out.report += " OPEN: " + lineSettings(row);

        char message[kMessageCapacity] = "";
        const std::string stopBits = std::to_string(row.stopBits);
        const int16_t code = QEL_INIT_COM(
            row.portAdr, window, row.portSpd, row.dataBits, row.parity.data(),
            static_cast<int32_t>(row.parity.size()), stopBits.data(),
            static_cast<int32_t>(stopBits.size()), row.flowControl, 2, message, sizeof message,
            row.debugFile.data(), static_cast<int32_t>(row.debugFile.size()));
        const std::string text(rt::trimRight(message));

        PortState *st = state(row.portAdr);
        if (code != QEL_COM_OPENED) {
            // "Already in use by the application": an earlier row holds the port, and the library
            // left it open for that row; its flag stays as it is, so it is read and closed.
            if (st && code != QEL_COM_ALREADY_OPEN) st->open = false;
            out.errors += "Initialization error of serial port: " + lineSettings(row) + " (" +
                          std::string(rt::trimRight(row.showModele)) + ")\r\n -" + text +
                          "\r\n\r\n";
            if (out.errors.size() > kErrorCapacity) out.errors.resize(kErrorCapacity);
            out.report += "    Initialization error: " + text;
        } else if (st) {
            st->open = true;
            out.report += "    Success";
        } else {
            // Opened under a number this table cannot follow: never leave it open unseen.
            QEL_CLOSE_COM(row.portAdr, window);
            out.report += "    Initialization error: port number out of range";
        }
        if (const std::string device = deviceLabel(row.portCom); !device.empty())
            out.report += " \x97 " + device;
        out.summary += rt::padTo(text, kMessageCapacity) + "->" + row.portCom + ",";
        if (out.summary.size() > summaryCapacity) out.summary.resize(summaryCapacity);
    }
    if (!out.errors.empty()) {
        out.errors = replaceBars(out.errors);
        if (showErrorBox) {
            rt::showMessage({std::string(rt::trimRight(out.errors)), "Communication error",
                             rt::Icon::Error, rt::Buttons::Ok});
        }
    }
    return out;
}

void PortSessions::setDeviceLabels(std::map<std::string, std::string> labels) {
    std::lock_guard lock(labelsMutex_);
    labels_ = std::move(labels);
}

std::string PortSessions::deviceLabel(const std::string &portCom) const {
    std::lock_guard lock(labelsMutex_);
    const auto found = labels_.find(std::string(rt::trimRight(portCom)));
    return found == labels_.end() ? std::string{} : found->second;
}

std::string PortSessions::closePorts(const PortTable &table, std::string_view portName,
                                     uint16_t window) {
    std::string report;
    if (!portName.empty()) {
        const int16_t number = portNumberOf(portName);
        PortState *st = state(number);
        if (st && st->open) {
            QEL_CLOSE_COM(number, window);
            st->open = false;
            st->pending[0] = '\0';
            report = "Close Com :" + std::string(portName);
        }
        return report;
    }
    for (const PortRow &row : table) {
        PortState *st = state(row.portAdr);
        if (!st || !st->open) continue;
        QEL_CLOSE_COM(row.portAdr, window);
        st->open = false;
        // The half line a closed port leaves can never be completed: kept, it would be glued to
        // the first reading once the port is open again.
        st->pending[0] = '\0';
        report += (report.empty() ? "Close Com: " : ", ") + row.portCom;
    }
    return report;
}

void PortSessions::flushPorts(const PortTable &table) {
    for (const PortRow &row : table) {
        PortState *st = state(row.portAdr);
        if (!st || !st->open) continue;
        QEL_VIDE_COM(row.portAdr);
        st->pending[0] = '\0';
    }
}

}  // namespace tapwire
