#include "tapwire/core/modes.h"

#include <utility>

#include "runtime/texts.h"

namespace tapwire {

Modes::Modes(Settings &settings, ReadingEngine &engine, ActivityLog &log, const DeviceLabels *labels)
    : settings_(settings), engine_(engine), log_(log), testSessions_(labels) {}

bool Modes::portOpen(int portNumber) const {
    switch (mode_) {
        case Mode::Reading: return engine_.portOpen(portNumber);
        case Mode::PortTest:
        case Mode::Console: return testSessions_.isOpen(portNumber);
        case Mode::Idle: break;
    }
    return false;
}

void Modes::setMode(Mode mode) {
    const bool wasReading = reading();
    const bool changed = mode != mode_;
    mode_ = mode;
    if (wasReading != reading() && onActiveChanged) onActiveChanged(reading());
    if (changed && onModeChanged) onModeChanged();
}

bool Modes::startReading() {
    if (mode_ != Mode::Idle) return false;
    engine_.startReading(window_);
    setMode(Mode::Reading);
    return true;
}

bool Modes::stopReading() {
    if (mode_ != Mode::Reading) return false;
    engine_.stopReading(window_);
    setMode(Mode::Idle);
    return true;
}

bool Modes::enterTest(Mode mode) {
    // Reading goes on until the user stops it; another test or console is left first, as leaving
    // its tab would.
    if (mode_ == Mode::Reading || mode_ == mode) return false;
    if (mode_ != Mode::Idle) leaveTest(true);
    working_ = namedRowsByName(settings_.qparaPc);
    testTable_.clear();
    setMode(mode);
    return true;
}

bool Modes::enterPortTest(std::function<void(const std::string &reading)> onPass) {
    if (!enterTest(Mode::PortTest)) return false;
    onPass_ = std::move(onPass);
    return true;
}

bool Modes::enterConsole() { return enterTest(Mode::Console); }

void Modes::leaveTest(bool report) {
    onPass_ = nullptr;
    // Nothing closed, nothing to say: a blank log line each time a tab is passed through would
    // only hide the lines that matter.
    const std::string closed = testSessions_.closePorts(testTable_, "", window_);
    if (report && !closed.empty()) log_.showAndLog(closed);
    testTable_.clear();
    testRows_.clear();
    settings_.qparaPc = working_;
    setMode(Mode::Idle);
}

bool Modes::leavePortTest() {
    if (mode_ != Mode::PortTest) return false;
    leaveTest(true);
    return true;
}

bool Modes::leaveConsole() {
    if (mode_ != Mode::Console) return false;
    leaveTest(true);
    return true;
}

bool Modes::adoptWorkingCopy() {
    if (mode_ != Mode::PortTest && mode_ != Mode::Console) return false;
    // The test table is a copy of its own row: nothing polled or open changes with this.
    settings_.qparaPc = working_;
    return true;
}

void Modes::close() {
    log_.showAndLog("Close application");
    // The process ends next, which would close the ports anyway; closing them here leaves no
    // port open behind a core that is done, and says nothing more.
    if (mode_ == Mode::Reading) {
        engine_.endReadingQuietly(window_);
        setMode(Mode::Idle);
    } else if (mode_ != Mode::Idle) {
        leaveTest(false);
    }
}

void Modes::portLost(int portNumber) {
    if (mode_ != Mode::PortTest && mode_ != Mode::Console) return;
    if (!testSessions_.isOpen(portNumber)) return;
    for (const PortRow &row : testTable_) {
        if (row.portAdr != portNumber) continue;
        dropLost(row);
        return;
    }
}

void Modes::dropLost(const PortRow &row) {
    // The port test and the console open it again on the user's next change.
    testSessions_.closeLost(row, window_);
    engine_.show(portLostMessage(row, false));
}

OpenReport Modes::useTestRow(const PortRow *row, bool showErrorBox) {
    if (mode_ != Mode::PortTest && mode_ != Mode::Console) return {};
    // The port of the previous row, which the test table still names even when the row has just
    // been given another port.
    if (!testTable_.empty()) testSessions_.closePorts(testTable_, testTable_.front().portCom, window_);
    testTable_.clear();
    testRows_.clear();
    if (row == nullptr) return {};
    testTable_.push_back(*row);
    testRows_ = rowsToRead(testTable_);
    OpenReport opened;
    if (!rt::isBlank(row->portCom))
        opened = testSessions_.openPorts(testTable_, window_, showErrorBox, kTestSummaryCapacity);
    // What waited before the test is not the device's answer to these settings.
    testSessions_.flushPorts(testTable_);
    return opened;
}

std::string Modes::pollTestRow() {
    if (mode_ != Mode::Console) return {};
    bool found = false;
    return testSessions_.readOnce(testRows_, found);
}

bool Modes::useLiveTable(PortTable rows) {
    if (mode_ != Mode::Idle) return false;
    settings_.qparaPc = std::move(rows);
    return true;
}

void Modes::tick() {
    if (mode_ != Mode::PortTest) return;
    // Asking for the line status costs as much as the read itself; a tenth of a second is soon
    // enough to notice an unplugged device.
    if (++ticksSinceLineCheck_ >= kLineCheckTicks) {
        ticksSinceLineCheck_ = 0;
        for (const PortRow &row : testSessions_.lostLines(testTable_)) dropLost(row);
    }
    bool found = false;
    const std::string reading = testSessions_.readOnce(testRows_, found);
    if (onPass_) onPass_(reading);
}

}  // namespace tapwire
