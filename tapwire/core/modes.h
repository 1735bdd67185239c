// The modes of Tapwire's core and their one owner. The core is always in exactly one of them:
//
//   Idle      no port is open, ticks poll nothing.
//   Reading   the active rows of the port table are open; the reading thread reads them, and an accepted
//             reading is logged and typed ("Start Reading" / "Stop Reading").
//   PortTest  the "RS-232 Interface" tab tests one row: that row's port alone is open, each tick
//             polls it and the pass goes to the test, never typed or logged.
//   Console   the "Troubleshooting" tab talks to one row's port: open alone, polled only inside
//             the console's own answer waits (ticks poll nothing).
//
// Each mode's ports have one owner: reading's are the reading thread's from Start to Stop (the
// engine hands them over); the port test and the console open their one row in sessions of their
// own. Only the owner changes the mode and the port table that reading uses (the live table, the
// settings' rows). The port test and the console never touch that table: they edit the working
// copy and use their own one-row test table. Leaving them closes what they opened and makes the
// working copy the live table (their edits take effect, as "Save" then writes them);
// adoptWorkingCopy() does the second while they go on, for a "Save" on their tab.
//
// Transitions, from every mode; each returns whether it was done (false: refused, nothing changed):
//
//                  Idle            Reading               PortTest               Console
//   startReading   -> Reading      refused               refused                refused
//   stopReading    refused         -> Idle               refused                refused
//   enterPortTest  -> PortTest     refused (reading      refused (already in)   leaves Console,
//                                  goes on)                                     -> PortTest
//   leavePortTest  refused         refused               -> Idle                refused
//   enterConsole   -> Console      refused (reading      leaves PortTest,       refused (already in)
//                                  goes on)              -> Console
//   leaveConsole   refused         refused               refused                -> Idle
//   close          -> Idle         -> Idle, ports        -> Idle, test port     -> Idle, console port
//                                  closed                closed                 closed
//   portLost       ignored         ignored (the thread   port dropped, stays    port dropped, stays
//                                  drops and watches)
//
// Leaving the port test or the console logs the closed port ("Close Com: COM3"); close() logs
// only "Close application", whatever it closes. A lost port is closed, its pending text emptied
// and "Port lost: ..." logged; reading goes on with the other ports and watches the lost one,
// opening it again ("Port back: ...") as soon as its device is back, until reading stops; the
// port test stands still until a change opens the port again, and the console's commands time
// out. The reading thread notices a lost line while reading, the ticks during the port test; the
// console, which polls only inside its waits, does not.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "tapwire/core/activity_log.h"
#include "tapwire/core/port_sessions.h"
#include "tapwire/core/reading_engine.h"
#include "tapwire/core/settings.h"

namespace tapwire {

enum class Mode { Idle, Reading, PortTest, Console };

constexpr size_t kTestSummaryCapacity = 255;  // the open summary of a test or console port

class Modes {
public:
    // All must outlive the owner; the engine is driven by it from now on. labels: what the open
    // reports of the port test and the console name each port's device with (may be null).
    Modes(Settings &settings, ReadingEngine &engine, ActivityLog &log, const DeviceLabels *labels = nullptr);
    Modes(const Modes &) = delete;
    Modes &operator=(const Modes &) = delete;

    Mode mode() const { return mode_; }
    bool reading() const { return mode_ == Mode::Reading; }
    // Passes read the ports on their own: while reading (its thread) and during the port test
    // (the ticks); the console reads only inside its answer waits.
    bool polling() const { return mode_ == Mode::Reading || mode_ == Mode::PortTest; }
    // Whether the port is open in the current mode: for reading (as the reading thread says), or
    // for the port test or the console (their own sessions).
    bool portOpen(int portNumber) const;

    // The window number the ports are opened and closed with (it only names the window in the
    // library's reports).
    uint16_t window() const { return window_; }
    void setWindow(uint16_t window) { window_ = window; }

    // "Start Reading": logs, opens the active rows of the live table, turns reading on.
    bool startReading();
    // "Stop Reading": logs, turns reading off, closes the open ports.
    bool stopReading();

    // The port test begins: the working copy becomes the configured rows of the live table,
    // sorted by port name as text, and from now on each tick's pass, reading or not, goes to
    // `onPass`. No row is under test until useTestRow.
    bool enterPortTest(std::function<void(const std::string &reading)> onPass);
    // The port test ends: the test port is closed (logged), the working copy becomes the live
    // table, and the passes stop.
    bool leavePortTest();
    // The console begins: the working copy becomes the configured rows of the live table, sorted
    // by port name as text. No row is in use until useTestRow.
    bool enterConsole();
    // The console ends: its port is closed (logged) and the working copy becomes the live table.
    bool leaveConsole();

    // Port test and console: the working copy becomes the live table now, as leaving them makes
    // it, while they go on: the port under test stays open and its passes keep coming ("Save" on
    // their tab writes the rows as edited there). Refused in the other modes, whose live table is
    // already the one in effect.
    bool adoptWorkingCopy();
    // The port table in effect: the working copy during the port test and the console (what
    // leaving them makes the live table), otherwise the live table.
    const PortTable &tableInEffect() const {
        return mode_ == Mode::PortTest || mode_ == Mode::Console ? working_ : settings_.qparaPc;
    }

    // The program is closing: whatever the mode opened is closed without a log line, a port test
    // or console hands its working copy to the live table as leaving it would, and "Close
    // application" is logged. The mode is Idle afterwards.
    void close();

    // The device of a port of the port test or the console went away: the port is closed, its
    // pending text emptied, and "Port lost: ..." shown and logged. The mode stays. The port test's
    // passes find a lost line themselves; the console, which reads only inside its own waits, is
    // told. Ignored while reading (the reading thread owns its ports and notices their lost lines
    // itself) and for a port that the current mode has not open.
    void portLost(int portNumber);

    // Port test and console: `row` (a copy of it) becomes the row in use, in place of the one
    // before, whose port is closed without a log line. Its port is opened on its own, with the
    // "Communication error" box on failure when showErrorBox (an open the user asked for), and
    // emptied; a row without a port name opens nothing, nor does nullptr (no row). Returns the
    // open report; empty when nothing was opened or in the other modes, which refuse it.
    OpenReport useTestRow(const PortRow *row, bool showErrorBox = true);
    // The row in use, alone, or empty: the table the port test's passes and the console's waits
    // poll.
    const PortTable &testTable() const { return testTable_; }
    // Console: one pass over the row in use (the answer waits). Empty in the other modes.
    std::string pollTestRow();

    // The rows the port editor and the console show and edit; the live table once they are left.
    PortTable &workingCopy() { return working_; }
    const PortTable &workingCopy() const { return working_; }
    // Rows in place of the live table, as loading the settings file does. Refused unless Idle.
    bool useLiveTable(PortTable rows);

    // One 10 ms tick of the port test: every tenth one first drops the test port if its line is
    // lost; then a pass, handed to the test. Nothing in the other modes.
    void tick();
    // Whether tick() has anything to do now: the port test.
    bool needsTicks() const { return mode_ == Mode::PortTest; }

    // Called when reading turns on or off: real reading only, never the port test or the console.
    std::function<void(bool reading)> onActiveChanged;
    // Called after every change of mode (what drives the ticks starts or stops them).
    std::function<void()> onModeChanged;

private:
    bool enterTest(Mode mode);
    void leaveTest(bool report);
    void setMode(Mode mode);

    void dropLost(const PortRow &row);

    static constexpr int kLineCheckTicks = 10;

    Settings &settings_;
    ReadingEngine &engine_;
    ActivityLog &log_;
    Mode mode_ = Mode::Idle;
    uint16_t window_ = 0;
    PortTable working_;
    PortTable testTable_;
    // The port test's and the console's own ports: the row in use, open alone.
    PortSessions testSessions_;
    std::vector<ReadRow> testRows_;
    int ticksSinceLineCheck_ = 0;
    std::function<void(const std::string &reading)> onPass_;
};

}  // namespace tapwire
