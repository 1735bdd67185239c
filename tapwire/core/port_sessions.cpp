/*
 * Opens, closes, flushes and reads the serial ports of a port table through the qel library,
 * keeping, for each port number, an open flag and the pending text the reader carries between
 * reads. openPorts walks the active rows, records each result in the PortState of the row's port
 * number and collects a report, an error text and a cut summary. closePorts, flushPorts and
 * closeLost clear the pending text, and closePorts and closeLost also clear the open flag, so a
 * later open starts from an empty line. rowsToRead decides once which rows a pass reads, and
 * readOnce takes at most one reading per call. DeviceLabels is guarded by a mutex so that report
 * lines can name devices while the labels are replaced.
 */
#include "tapwire/core/port_sessions.h"

#include <algorithm>
#include <cstring>

#include "qel/serial.h"
#include "runtime/message.h"
#include "runtime/texts.h"

namespace tapwire {
namespace {

constexpr size_t kMessageCapacity = 500;
constexpr size_t kErrorCapacity = 500;

// Builds the settings part of report lines: COM3, 9600, None, 8 and 1 give "COM3 9600  None-8-1",
// with two spaces before the parity.
std::string lineSettings(const PortRow &row) {
    return row.portCom + " " + std::to_string(row.portSpd) + "  " + row.parity + "-" +
           std::to_string(row.dataBits) + "-" + std::to_string(row.stopBits);
}

std::string replaceBars(const std::string &text) {
    // Twice the input plus one leaves room for every "|" to become two bytes plus a terminator;
    // the result is cut to the returned count, but never past the buffer's last byte.
    std::string out(text.size() * 2 + 1, '\0');
    const int32_t n = QEL_REMPLACE(text.data(), static_cast<int32_t>(text.size()), "|", 1, "\r\n",
                                   2, out.data(), static_cast<int32_t>(out.size()));
    out.resize(std::min<size_t>(static_cast<size_t>(n), out.size() - 1));
    return out;
}

}  // namespace

void DeviceLabels::set(std::map<std::string, std::string> labels) {
    std::lock_guard lock(mutex_);
    labels_.clear();
    // The whole map is replaced, so a name missing from the new labels loses its label.
    for (auto &[name, label] : labels) labels_.emplace(name, std::move(label));
}

std::string DeviceLabels::of(std::string_view portCom) const {
    std::lock_guard lock(mutex_);
    // Trailing spaces are trimmed before the lookup, so a padded name finds the same label as a
    // trimmed one.
    const auto found = labels_.find(rt::trimRight(portCom));
    return found == labels_.end() ? std::string{} : found->second;
}

std::vector<ReadRow> rowsToRead(const PortTable &table) {
    std::vector<ReadRow> rows;
    std::vector<int16_t> seen;
    for (const PortRow &row : table) {
        // Rows whose number has no PortState are dropped. The port is marked seen before the scale
        // check, so a scale row also hides later rows on its port.
        if (row.portAdr < 0 || row.portAdr >= kPortStates) continue;
        if (std::find(seen.begin(), seen.end(), row.portAdr) != seen.end()) continue;
        seen.push_back(row.portAdr);
        if (rt::toUpper1252(rt::trimRight(row.modele)) == "METTLER TOLEDO") continue;
        ReadRow r{row, rt::padTo(row.modele, kModelWidth), rt::padTo(row.caractere, kTerminatorWidth), false};
        // Only a result of exactly 1 marks the reader as one that answers when asked.
        r.asked = QEL_MODEL_ASKS_READER(row.modele.data(), static_cast<int32_t>(row.modele.size())) == 1;
        rows.push_back(std::move(r));
    }
    return rows;
}

std::string portLostMessage(const PortRow &row, bool watched) {
    return "Port lost: " + row.portCom +
           (watched ? " (unplugged, or the device closed the line); it is opened again as soon as it is back"
                    : " (unplugged, or the device closed the line); Stop then Start Reading opens it again");
}

PortState *PortSessions::state(int portNumber) {
    // (Sessions moved away have no states left: every port is closed there.)
    if (portNumber < 0 || static_cast<size_t>(portNumber) >= states_.size()) return nullptr;
    return &states_[static_cast<size_t>(portNumber)];
}

bool PortSessions::isOpen(int portNumber) const {
    if (portNumber < 0 || static_cast<size_t>(portNumber) >= states_.size()) return false;
    return states_[static_cast<size_t>(portNumber)].open;
}

OpenReport PortSessions::openPorts(const PortTable &table, uint16_t window, bool showErrorBox,
                                   size_t summaryCapacity) {
    OpenReport out;
    for (const PortRow &row : table) {
        // Inactive rows add no report line, so a table without active rows gives an empty report,
        // summary and error text.
        if (row.actif == 0) continue;
        if (!out.report.empty()) out.report += "\r\n";
        out.report += " OPEN: " + lineSettings(row);

        char message[kMessageCapacity] = "";
        // The stop bits go to the library as text; for example, 1 becomes "1".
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
            // The error text is capped at 500 bytes after each row, so later failures may be cut
            // short or left out entirely.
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
        // Every row, whether it opened or not, appends its message padded to 500 characters, then
        // "->" and the port name. With a capacity of 20, only the first 20 characters of the first
        // row's message survive; a capacity of 0 leaves the summary empty.
        out.summary += rt::padTo(text, kMessageCapacity) + "->" + row.portCom + ",";
        if (out.summary.size() > summaryCapacity) out.summary.resize(summaryCapacity);
    }
    if (!out.errors.empty()) {
        // Bars become CR LF only after all rows are collected, so the 500-byte cap applies before
        // the conversion and the final text may be longer.
        out.errors = replaceBars(out.errors);
        if (showErrorBox) {
            rt::showMessage({std::string(rt::trimRight(out.errors)), "Communication error",
                             rt::Icon::Error, rt::Buttons::Ok});
        }
    }
    return out;
}

std::string PortSessions::deviceLabel(const std::string &portCom) const {
    return labels_ ? labels_->of(portCom) : std::string{};
}

std::string PortSessions::closePorts(const PortTable &table, std::string_view portName,
                                     uint16_t window) {
    std::string report;
    if (!portName.empty()) {
        // A named close ignores the table: it closes that port number whenever its state is open,
        // even if no row names it.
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
        // Each closed row appends its port name; closing COM3 then COM1 gives "Close Com: COM3,
        // COM1". Rows that share a port report it once, because the second finds the flag already
        // cleared.
        report += (report.empty() ? "Close Com: " : ", ") + row.portCom;
    }
    return report;
}

void PortSessions::flushPorts(const PortTable &table) {
    for (const PortRow &row : table) {
        PortState *st = state(row.portAdr);
        if (!st || !st->open) continue;
        // Flushing keeps the open flag set; only what waits in the port and the pending text are
        // dropped.
        QEL_VIDE_COM(row.portAdr);
        st->pending[0] = '\0';
    }
}

}  // namespace tapwire

namespace tapwire {

std::string PortSessions::readOnce(const std::vector<ReadRow> &rows, bool &found) {
    found = false;
    for (const ReadRow &r : rows) {
        PortState *st = state(r.row.portAdr);
        if (!st || !st->open) continue;
        char result[1001];
        // The model and terminator arrive already padded from rowsToRead, so the read pads nothing
        // itself.
        QEL_READ_COM(r.row.portAdr, r.model.data(), static_cast<int32_t>(r.model.size()), r.terminator.data(),
                     static_cast<int32_t>(r.terminator.size()), 2, st->pending, kPendingCapacity, result,
                     sizeof result);
        std::string reading(rt::trimRight(result));
        // An open port with nothing to give is passed over, and the next row's port is tried in
        // the same call.
        if (reading.empty()) continue;
        // found is set before the status-line check, so a dropped S-IND line still tells the
        // caller that another pass may find more.
        found = true;
        if (reading.rfind("S-IND", 0) == 0) continue;  // the reader's own status lines
        if (reading.size() > kReadingWidth) reading.resize(kReadingWidth);
        return reading;  // one reading per pass
    }
    return {};
}

std::vector<PortRow> PortSessions::lostLines(const PortTable &table) const {
    std::vector<PortRow> lost;
    for (const PortRow &row : table) {
        // Only open ports are asked for their status, and only the exact lost status counts.
        if (!isOpen(row.portAdr) || THEDEVICEISREADY(row.portAdr) != kLineLostStatus) continue;
        // A port two rows name is lost once, with the first of them.
        const auto same = [&](const PortRow &r) { return r.portAdr == row.portAdr; };
        if (std::none_of(lost.begin(), lost.end(), same)) lost.push_back(row);
    }
    return lost;
}

void PortSessions::closeLost(const PortRow &row, uint16_t window) {
    PortState *st = state(row.portAdr);
    // A row whose port is already closed or out of range is left alone, so calling this twice for
    // one port closes it only once.
    if (!st || !st->open) return;
    // Closing it stops the question being asked on every pass and frees the name, so that the
    // device can be opened again once it is back.
    QEL_CLOSE_COM(row.portAdr, window);
    st->open = false;
    st->pending[0] = '\0';
}

}  // namespace tapwire
