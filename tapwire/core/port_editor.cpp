#include "tapwire/core/port_editor.h"

#include <algorithm>
#include <cstdio>

#include "qel/serial.h"
#include "runtime/texts.h"
#include "tapwire/core/core.h"

namespace tapwire {
namespace {

constexpr size_t kParityWidth = 10;

std::string cut(std::string_view value, size_t width) {
    return std::string(rt::trimRight(value.substr(0, width)));
}

std::pair<std::string, std::string> defaultShortDateTime(const rt::Moment &m) {
    const rt::Date d = rt::dateOfDay(m.day);
    const int t = m.time > 0 ? m.time - 1 : 0;
    char date[32], time[16];
    std::snprintf(date, sizeof date, "%02d/%02d/%04d", d.month, d.day, d.year);
    std::snprintf(time, sizeof time, "%02d:%02d", t / rt::kHundredthsPerHour,
                  t / rt::kHundredthsPerMinute % 60);
    return {date, time};
}

// Each "|" of the open failure's reason becomes a blank: the test display keeps it on one line.
std::string barsToBlanks(std::string_view text) {
    std::string out(text.size() + 1, '\0');
    const int32_t n = QEL_REMPLACE(text.data(), static_cast<int32_t>(text.size()), "|", 1, " ", 1,
                                   out.data(), static_cast<int32_t>(out.size()));
    out.resize(std::min<size_t>(static_cast<size_t>(std::max(n, 0)), out.size() - 1));
    return out;
}

}  // namespace

std::string speedToScreen(int32_t speed) { return speed == 0 ? std::string() : std::to_string(speed); }

int32_t speedFromScreen(std::string_view text) { return rt::clampToInt32(rt::numericValue(text)); }

PortEditor::PortEditor(Core &core) : shortDateTime(defaultShortDateTime), core_(core) {}

PortEditor::~PortEditor() {
    // The passes must not reach an editor that is gone.
    if (entered_) core_.modes().leavePortTest();
}

void PortEditor::enter() {
    if (!core_.modes().enterPortTest([this](const std::string &reading) { onPass(reading); })) return;
    entered_ = true;
    // Blank rows are where new equipment is entered.
    PortTable &tmp = core_.modes().workingCopy();
    while (tmp.size() < static_cast<size_t>(kEditorRows)) tmp.emplace_back();
    current_ = 0;
    rowToScreen();
    testSelectedPort();
}

void PortEditor::leave() {
    running_ = false;
    if (entered_) core_.modes().leavePortTest();
    entered_ = false;
}

void PortEditor::selectRow(int index) {
    if (index < 0 || static_cast<size_t>(index) >= core_.modes().workingCopy().size()) return;
    screenToRow();  // keeps what the row that was shown got on screen
    current_ = index;
    rowToScreen();
    testSelectedPort();
}

void PortEditor::settingChanged() {
    screenToRow();
    testSelectedPort();
}

void PortEditor::terminatorChanged() {
    screenToRow();
    testSelectedPort();
}

void PortEditor::freeTerminatorAccepted() {
    screenToRow();
    testSelectedPort();
}

void PortEditor::actifToggled(bool ticked) {
    screen.actif = ticked;
    screen.groupsEnabled = ticked;
    if (ticked) {
        // A new piece of equipment starts from the settings most readers come with.
        screen.speed = 9600;
        screen.parity = "None";
        screen.dataBits = 8;
        screen.stopBits = 1;
        screen.flowControl = "None";
        screen.terminator = "CR + LF";
        // The first entry of the choice as shown: a port of this machine when it has one.
        const std::vector<PortChoice> choices = presentFirst(core_.portChoices());
        screen.com = choices.empty() ? "COM1" : choices.front().affComm;
        screen.model = std::string(kModelChoices.front());
    } else {
        screen.com.clear();
        screen.model.clear();
        screen.parity.clear();
        screen.flowControl.clear();
        screen.terminator.clear();
        screen.speed = 0;
        screen.dataBits = 0;
        screen.stopBits = 0;
    }
    screenToRow();
    testSelectedPort();
}

void PortEditor::screenToRow() {
    if (static_cast<size_t>(current_) >= core_.modes().workingCopy().size()) return;
    PortRow &row = core_.modes().workingCopy()[static_cast<size_t>(current_)];
    row.actif = screen.actif ? 1 : 0;
    row.portCom = cut(screen.com, kPortComWidth);
    row.showModele = cut(screen.model, kModelWidth);
    row.modele = readerModelFor(row.showModele);
    row.portAdr = portNumberOf(row.portCom);
    row.portSpd = screen.speed;
    row.parity = cut(screen.parity, kParityWidth);
    row.stopBits = static_cast<uint8_t>(screen.stopBits);
    row.dataBits = static_cast<uint8_t>(screen.dataBits);
    row.flowControl = flowControlFromScreen(screen.flowControl, row.flowControl);
    row.caractere = terminatorFromScreen(screen.terminator, screen.freeTerminator);
}

void PortEditor::rowToScreen() {
    if (static_cast<size_t>(current_) >= core_.modes().workingCopy().size()) return;
    const PortRow &row = core_.modes().workingCopy()[static_cast<size_t>(current_)];
    screen.actif = row.actif != 0;
    screen.com = row.portCom;
    screen.model = row.showModele;
    screen.speed = row.portSpd;
    screen.parity = row.parity;
    screen.stopBits = row.stopBits;
    screen.dataBits = row.dataBits;
    screen.flowControl = flowControlToScreen(row.flowControl);
    TerminatorScreen t = terminatorToScreen(row.caractere, row.actif != 0);
    // A free terminator is shown only on an active row; an inactive row shows none.
    if (row.actif == 0 && t.choice == "Other") t = {};
    screen.terminator = t.choice;
    screen.freeTerminator = t.freeText;
    screen.groupsEnabled = row.actif == 1;
}

std::string PortEditor::sharedPortWarning() const {
    const PortTable &tmp = core_.modes().workingCopy();
    if (static_cast<size_t>(current_) >= tmp.size()) return {};
    const PortRow &row = tmp[static_cast<size_t>(current_)];
    // A name without a port number opens nothing, so it shares nothing either.
    if (row.actif == 0 || row.portAdr < 0) return {};
    for (size_t i = 0; i < tmp.size(); ++i) {
        if (i == static_cast<size_t>(current_) || tmp[i].actif == 0 || tmp[i].portAdr != row.portAdr)
            continue;
        // Reading opens the rows in list order: the upper row holds the port.
        return i < static_cast<size_t>(current_)
                   ? row.portCom + " is also the port of an active row above: this row will not read. "
                                   "Give each row its own port."
                   : row.portCom + " is also the port of an active row below: that row will not read. "
                                   "Give each row its own port.";
    }
    return {};
}

void PortEditor::testSelectedPort() {
    running_ = false;
    display_.clear();
    const PortTable &tmp = core_.modes().workingCopy();
    const PortRow *row =
        static_cast<size_t>(current_) < tmp.size() ? &tmp[static_cast<size_t>(current_)] : nullptr;
    openTestPort(row);
    progress_ = 0;
    changed();
}

void PortEditor::openTestPort(const PortRow *row) {
    status_.clear();
    if (row == nullptr || rt::isBlank(row->portCom)) {
        core_.modes().useTestRow(row, false);  // closes the previous test port, opens nothing
        return;
    }
    const auto [date, time] = shortDateTime(rt::clock().now());
    display_ = "\r\n" + date + "  " + time + "  " + row->portCom + " " + std::to_string(row->portSpd) +
               "  " + row->parity + "-" + std::to_string(row->dataBits) + "-" +
               std::to_string(row->stopBits) + "\r\n";
    const int16_t port = row->portAdr;
    const OpenReport opened = core_.modes().useTestRow(row, false);
    running_ = core_.portOpen(port);
    status_ = std::string(rt::trimRight(opened.report));
    if (status_.rfind(" OPEN: ", 0) == 0) status_.erase(0, 7);
    status_ = barsToBlanks(status_);
    if (!rt::isBlank(opened.summary)) display_ += "-" + barsToBlanks(opened.summary) + "\r\n";
}

void PortEditor::onPass(const std::string &reading) {
    if (!running_) return;  // the port did not open: the test stands still until a change
    const PortTable &pc = core_.modes().testTable();
    if (!pc.empty() && !core_.portOpen(pc.front().portAdr)) {
        // The line was lost under the test (the engine closed the port and logged why): say so
        // on top and stand still, as after a failed open, until a change opens the port again.
        running_ = false;
        status_ = core_.engine().statusMessage();
        display_ = "-" + core_.engine().statusMessage() + "\r\n" + display_;
        if (display_.size() > kTestDisplayWidth) display_.resize(kTestDisplayWidth);
        changed();
        return;
    }
    if (++progress_ == kTestProgressMax) progress_ = 1;
    if (!reading.empty()) {
        display_ = reading + "\r\n" + display_;
        if (display_.size() > kTestDisplayWidth) display_.resize(kTestDisplayWidth);
    }
    changed();
}

void PortEditor::changed() {
    if (onTestChanged) onTestChanged();
}

}  // namespace tapwire
