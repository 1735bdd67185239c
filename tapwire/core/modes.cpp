#include "tapwire/core/modes.h"

#include <utility>

#include "runtime/texts.h"

namespace tapwire {

Modes::Modes(Settings &settings, PortSessions &sessions, ReadingEngine &engine, ActivityLog &log)
    : settings_(settings), sessions_(sessions), engine_(engine), log_(log) {
    engine_.onLineLost = [this](const PortRow &row) { portLost(row.portAdr); };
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
    const std::string closed = sessions_.closePorts(testTable_, "", window_);
    if (report && !closed.empty()) log_.showAndLog(closed);
    testTable_.clear();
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
    const PortTable *table = mode_ == Mode::Reading ? &settings_.qparaPc
                             : mode_ == Mode::Idle  ? nullptr
                                                    : &testTable_;
    if (table == nullptr || !sessions_.isOpen(portNumber)) return;
    for (const PortRow &row : *table) {
        if (row.portAdr != portNumber) continue;
        // Reading watches the port and opens it again once its device is back; the port test and
        // the console open it again on the user's next change.
        engine_.dropLostPort(row, window_, mode_ == Mode::Reading);
        return;
    }
}

OpenReport Modes::useTestRow(const PortRow *row, bool showErrorBox) {
    if (mode_ != Mode::PortTest && mode_ != Mode::Console) return {};
    // The port of the previous row, which the test table still names even when the row has just
    // been given another port.
    if (!testTable_.empty()) sessions_.closePorts(testTable_, testTable_.front().portCom, window_);
    testTable_.clear();
    if (row == nullptr) return {};
    testTable_.push_back(*row);
    OpenReport opened;
    if (!rt::isBlank(row->portCom))
        opened = sessions_.openPorts(testTable_, window_, showErrorBox, kTestSummaryCapacity);
    // What waited before the test is not the device's answer to these settings.
    sessions_.flushPorts(testTable_);
    return opened;
}

std::string Modes::pollTestRow() {
    if (mode_ != Mode::Console) return {};
    return engine_.pollPorts(testTable_);
}

bool Modes::useLiveTable(PortTable rows) {
    if (mode_ != Mode::Idle) return false;
    settings_.qparaPc = std::move(rows);
    return true;
}

void Modes::tick() {
    if (mode_ == Mode::Reading) {
        engine_.tick();
    } else if (mode_ == Mode::PortTest) {
        const std::string reading = engine_.pass(testTable_, window_);
        if (onPass_) onPass_(reading);
    }
}

}  // namespace tapwire
