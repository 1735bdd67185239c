// The port editor of the "RS-232 Interface" tab: the working copy of the port table shown as a list
// of five rows, the settings of the selected row as the screen shows them, and the live test that
// opens exactly that row's port with exactly those settings and shows what the device sends
// instead of typing it. Every change re-opens the port at once, so the user sees straight away
// whether a setting works.
//
// The editor owns no window: the tab sets the screen values from its controls, calls the event
// that matches what the user did, and redraws from the screen values, the list (the working copy
// of the core's modes) and the test display. The test runs in the port test mode of the core
// (modes.h): the port table that reading uses stays as it is until the tab is left. Texts are
// Windows-1252 bytes.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <utility>

#include "runtime/clock.h"
#include "tapwire/core/settings.h"

namespace tapwire {

class Core;

constexpr int kEditorRows = 5;               // rows the list always has
constexpr size_t kTestDisplayWidth = 9999;   // characters the test display keeps
constexpr int kTestProgressMax = 500;        // upper bound of the activity bar
constexpr size_t kFreeTerminatorWidth = 29;  // characters the free terminator entry takes

// The choices the combo boxes offer (each also takes a typed value). The model list repeats
// "MC V3 Reader Driver" at its end, as the Windows program's does.
inline constexpr std::array<std::string_view, 7> kModelChoices = {
    "Standard", "MC V3 Reader Driver", "RFID DL920", "RFID RRU9816", "DataMars", "DataMars-2",
    "MC V3 Reader Driver"};
inline constexpr std::array<std::string_view, 11> kSpeedChoices = {
    "110", "300", "1200", "2400", "4800", "9600", "19200", "38400", "57600", "115200", ""};
inline constexpr std::array<std::string_view, 5> kParityChoices = {"Even", "Odd", "None", "Mark",
                                                                   "Space"};
inline constexpr std::array<std::string_view, 3> kFlowControlChoices = {"Xon/Xoff", "Hardware",
                                                                        "None"};
inline constexpr std::array<std::string_view, 4> kTerminatorChoices = {"CR + LF", "Enter", "Tab",
                                                                       "Other"};
constexpr int kDataBitsMin = 4, kDataBitsMax = 8;
constexpr int kStopBitsMin = 1, kStopBitsMax = 2;

// What the controls of the tab show: the screen copies of the row's fields.
struct PortScreen {
    bool actif = false;          // "Actif:"
    std::string com;             // "Port :"
    std::string model;           // "Model :"
    int32_t speed = 0;           // "Bits/s:" (0 shows as the empty choice)
    std::string parity;          // "Parity:"
    int dataBits = 0;            // "Data bits:"
    int stopBits = 0;            // "Stop bits:"
    std::string flowControl;     // "Flow control:" text
    std::string terminator;      // "Terminator:" choice, or empty
    std::string freeTerminator;  // the free terminator entry
    bool groupsEnabled = false;  // the settings group and the "Test RS-232" group

    // The free terminator entry is shown only for "Other".
    bool freeTerminatorVisible() const { return terminator == "Other"; }
};

// The speed combo's text for a speed (0 is the empty choice) and the speed of a typed text (the
// decimal number at its start; anything else is 0).
std::string speedToScreen(int32_t speed);
int32_t speedFromScreen(std::string_view text);

class PortEditor {
public:
    // The core must outlive the editor.
    explicit PortEditor(Core &core);
    ~PortEditor();
    PortEditor(const PortEditor &) = delete;
    PortEditor &operator=(const PortEditor &) = delete;

    // The tab became current: the core enters the port test, the working copy becomes the
    // configured rows of the port table, sorted by port name as text (COM10 before COM2), plus
    // blank rows up to five; the first row is shown and tested, and the test takes the reading
    // passes from now on. Nothing happens when the core refuses the port test (while reading).
    void enter();
    // The tab is about to be left: the core leaves the port test, which closes the test port and
    // makes the working copy the port table.
    void leave();

    // Events of the tab. The tab puts the control's new value into `screen` first.
    void selectRow(int index);        // a row of the list was chosen (ignored when out of range)
    void settingChanged();            // port, model, speed, parity, data bits, stop bits, flow
    void terminatorChanged();         // the terminator choice
    void freeTerminatorAccepted();    // the free terminator entry
    void actifToggled(bool ticked);   // "Actif:" ticked (defaults filled) or cleared (emptied)

    // The screen values into the current row of the working copy (the row last shown).
    void screenToRow();
    // The current row of the working copy onto the screen values.
    void rowToScreen();
    // Restarts the live test on the current row: the previous test port is closed, and this
    // row's port opened on its own and polled. The test restarts on every change, so a port that
    // cannot be opened is said in portStatus(), not in a box that would come back at each change.
    void testSelectedPort();

    PortScreen screen;
    int currentRow() const { return current_; }
    // What the tab says under the settings when the shown row is active on a port that another
    // active row of the list also names; empty otherwise. Only the upper of the two rows opens
    // and reads the port once reading starts.
    std::string sharedPortWarning() const;
    const std::string &testDisplay() const { return display_; }
    // The state of the tested port, as the log's open report says it ("COM3 9600  None-8-1
    // Success", or "... Initialization error: " and the library's reason); empty while no port
    // is tested.
    const std::string &portStatus() const { return status_; }
    int progress() const { return progress_; }
    // True while the test port is open and the passes move the activity bar.
    bool testRunning() const { return running_; }

    // The moment of the test header in the user's short date and time forms. The default writes
    // MM/DD/YYYY and HH:MM; the window gives the forms of the user's regional settings.
    std::function<std::pair<std::string, std::string>(const rt::Moment &)> shortDateTime;
    // Called after the test display or the activity bar changed (the tab redraws them).
    std::function<void()> onTestChanged;

private:
    void onPass(const std::string &reading);
    void openTestPort(const PortRow *row);
    void changed();

    Core &core_;
    int current_ = 0;
    std::string display_;
    std::string status_;
    int progress_ = 0;
    bool running_ = false;
    bool entered_ = false;
};

}  // namespace tapwire
