// The reader console of the "Troubleshooting" tab: one configured port opened on its own, and for a
// reader of the model "MC V3 Reader Driver" its host commands (serial number, firmware version,
// trigger type, aiming light, reboot), a free command line, and the download of the reader's
// configuration into config/Config_YYYY_MM_DD_hhmmss.cfg under Tapwire's folder.
//
// The console runs in the console mode of the core (modes.h): its row's port is open on its own,
// and the port table that reading uses stays as it is until the tab is left. Commands go out with
// SEND_LS4000 and answers come in through the reading pass of the engine over that one row, the
// configuration through READ_COM_CHAR: the library's C ABI, nothing else. Every action is
// written to the activity log; answers, time-outs and the download's outcome are shown through
// the message hook. Texts are Windows-1252 bytes.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "runtime/clock.h"
#include "tapwire/core/settings.h"

namespace tapwire {

class Core;

constexpr std::string_view kMcV3Model = "MC V3 Reader Driver";
constexpr size_t kCommandFieldWidth = 500;         // the command field, blank-padded
constexpr int64_t kAnswerWaitHundredths = 500;     // an answer not there within 5 s is no answer
constexpr int64_t kPauseHundredths = 100;          // between a setting and its read-back
constexpr int64_t kDownloadSilenceHundredths = 200;  // a download that stops this long is over
constexpr int64_t kDownloadInitialTotal = 100;     // the progress bar's bound before the header
constexpr size_t kDownloadHeaderWidth = 9;

enum class ConsoleCommand {
    SerialNumber,
    FirmwareVersion,
    TriggerOn,
    TriggerOff,
    LaserOn,
    LaserOff,
    Reboot,
    SaveConfig,
};

// One ready-made button: what it logs, what it sends, and how its answer is shown. Empty texts
// are steps the button does not have.
struct ReadyCommand {
    ConsoleCommand id;
    std::string_view button;   // the button's text
    std::string_view status;   // logged after the port name
    std::string_view first;    // the setting, sent before the pause
    std::string_view query;    // the question whose answer is awaited
    std::string_view caption;  // of the answer box
    std::string_view prefix;   // in front of the answer
};

inline constexpr std::array<ReadyCommand, 8> kReadyCommands = {{
    {ConsoleCommand::SerialNumber, "Serial number",
     " Request Serial number for MC V3 Reader Driver", "", "||>GET DEVICE.SERIAL-NUMBER\r\n",
     "Serial number", "Serial number = "},
    {ConsoleCommand::FirmwareVersion, "Firmware version",
     " Request Firmware version for MC V3 Reader Driver", "", "||>GET DEVICE.FIRMWARE-VER\r\n",
     "Firmware version", "Firmware version = "},
    // The reader takes either letter case; the two trigger buttons have always sent these.
    {ConsoleCommand::TriggerOn, "Trigger = 1", " Set Trigger type to On",
     "||>set trigger.type 1\r\n", "||>get trigger.type\r\n", "Trigger", "Trigger = "},
    {ConsoleCommand::TriggerOff, "Trigger = 0", " Set Trigger type to Off",
     "||>set trigger.type 0\r\n", "||>GET trigger.type\r\n", "Trigger", "Trigger = "},
    {ConsoleCommand::LaserOn, "Laser On", " Set laser to On", "||>SET LIGHT.AIMER 1\r\n",
     "||>GET LIGHT.AIMER \r\n", "Laser", "Laser = "},
    {ConsoleCommand::LaserOff, "Laser Off", " Set laser to Off", "||>SET LIGHT.AIMER 0\r\n",
     "||>GET LIGHT.AIMER \r\n", "Laser", "Laser = "},
    {ConsoleCommand::Reboot, "Reboot", " Reboot", "||>REBOOT\r\n", "", "", ""},
    {ConsoleCommand::SaveConfig, "Save config", " Backup config", "||>CONFIG.SEND\r\n", "", "",
     ""},
}};

const ReadyCommand &readyCommand(ConsoleCommand id);

// A configuration download as it comes from the port: a header line with the decimal byte count,
// then the bytes. step() takes what waits and says whether the download is over: the received
// size, in decimal, equals the header, or nothing came for 2 seconds (measured on the monotonic
// clock, so midnight or a clock change neither ends nor stretches it), or more bytes came than
// the header announced (it can never match again, and an endless stream must not grow the
// buffer for ever).
class ConfigDownload {
public:
    explicit ConfigDownload(int16_t port);

    bool step();               // true once over; then further calls do nothing
    bool complete() const;     // the bytes received are exactly the announced count
    bool headerDone() const { return headerDone_; }
    const std::string &header() const { return header_; }  // at most 9 characters, no CR or LF
    const std::string &bytes() const { return bytes_; }     // everything after the header line
    // The progress bar's bound: 100 until the header line has ended, then the header's number.
    int64_t total() const;

private:
    int16_t port_;
    std::string header_;
    std::string bytes_;
    bool headerDone_ = false;
    bool over_ = false;
    rt::Deadline silence_;
};

struct DownloadProgress {
    size_t received = 0;
    int64_t total = kDownloadInitialTotal;
    bool done = false;  // the last call: the window closes
};

class Console {
public:
    // The core must outlive the console.
    explicit Console(Core &core);

    // The tab became current: the core enters the console, the working copy becomes the
    // configured rows of the port table, sorted by port name as text, and the first of them is
    // chosen. Nothing is chosen when the core refuses the console (while reading).
    void enter();
    // The tab is about to be left: a command waiting for its pause to end is dropped, and the core
    // leaves the console, which closes the console port and makes the working copy the port table.
    void leave();
    // A row of the list was chosen: its port is opened on its own (the "Communication error" box
    // on failure) and emptied. Out of range: nothing happens.
    void choosePort(int index);

    int currentRow() const { return current_; }  // -1 when the list is empty
    const PortRow *consoleRow() const;
    // The ready-made buttons and the command field are there only for an "MC V3 Reader Driver".
    bool readerTabVisible() const;

    // A ready-made button other than "Save config". Logs it and sends its setting, if it has one;
    // true then means the caller must let kPauseHundredths pass (keeping the window alive) and
    // call finish(). Otherwise the button is done when this returns. Ignored (false) while
    // another command is under way or without a console row.
    bool begin(ConsoleCommand command);
    // Sends the pending button's question, waits for the answer and shows it. Nothing pending:
    // nothing happens.
    void finish();
    bool pending() const { return pending_.has_value(); }
    // begin(), the pause through `pause`, finish().
    void run(ConsoleCommand command, const std::function<void()> &pause);

    // "Send": the command field without trailing blanks, CR LF, and the answer or "No answer".
    void send();

    // "Save config": asks the reader for its configuration and writes it to a dated file.
    // `progress` is called on every round of the download (the window shows the bar and stays
    // alive) and once more with done set. Returns the file written, or empty.
    std::string saveConfig(const std::function<void(const DownloadProgress &)> &progress = {});

    // Waits for one reading of the console port: the answer, or empty after 5 seconds.
    std::string waitForAnswer();

    // The command field as the user typed it (the console keeps it; it is cut to 500 characters
    // and padded with blanks where it is sent).
    std::string commandField;

private:
    void log(std::string_view message);
    void sendField();
    std::string receiveConfiguration(int16_t port,
                                     const std::function<void(const DownloadProgress &)> &progress);

    Core &core_;
    int current_ = -1;
    std::optional<ConsoleCommand> pending_;
    bool busy_ = false;
};

// "<folder>/config/Config_2024_03_07_142530.cfg" for that moment.
std::string configFileName(const std::string &folder, const rt::Moment &moment);

}  // namespace tapwire
