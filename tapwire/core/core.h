// Tapwire's core, assembled: settings and port table, the reading engine and its thread, the modes
// and their owner, activity log, port discovery and the key queue. A window or a headless loop owns
// one Core, calls open() once, and close() at the end; meanwhile it calls run() whenever the core
// asks to be woken (the reading thread found something: setOnFoundWaiting; keys were queued:
// keys().onQueued; the mode changed: modes().onModeChanged) and when the time run() gave last
// comes. run() is the core's one schedule; ui/tick_driver.h (the window), app/headless.h (the
// service loop) and the tests' driver only wake it.
//
// Reading, the port test and the console are started and ended only through modes(): nothing else
// opens ports, turns reading on or changes the port table that reading uses. The window and the
// program get the rest through accessors, writable only where they edit something (the global
// settings, the log's display hook, the key queue).
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "tapwire/core/activity_log.h"
#include "tapwire/core/key_queue.h"
#include "tapwire/core/modes.h"
#include "tapwire/core/port_discovery.h"
#include "tapwire/core/port_sessions.h"
#include "tapwire/core/reading_engine.h"
#include "tapwire/core/settings.h"

namespace tapwire {

constexpr const char *kTypingPausedOwnWindow = "Typing paused: Tapwire's window has the focus";

class Core {
public:
    // folder: the directory that holds RS232.ini and LOG/ (Tapwire uses its current directory).
    // The backend must outlive the core.
    Core(std::string folder, KeyBackend &backend);
    Core(const Core &) = delete;
    Core &operator=(const Core &) = delete;

    // Creates LOG/, loads the settings, logs "Start application", discovers the ports. A settings
    // file that is there but cannot be used is logged with the reason, and the core starts on the
    // defaults (no equipment).
    void open();
    // Writes the settings file: the global settings and the port table in effect (during the port
    // test or the console the working copy becomes the live table first, and the test goes on),
    // then shows and logs "Saved: " and the file's path. False when it could not be written. Never
    // replaces a file that was there at open() but could not be used: the settings in memory were
    // not read from it, and writing them would lose what it holds, even if it has become readable
    // since. Once that file is gone, a save writes a new one.
    bool save();
    // Whether the settings in memory differ from those last loaded by open() or written by save():
    // the global settings, and the port table in effect (the working copy while it is edited).
    // Rows compare by what they configure, not by their place: the configured rows sorted by port
    // name, as the port editor lists them, so passing through its tab changes nothing, and blank
    // rows count for nothing. A change undone is no change. Cheap: a few rows compared.
    bool unsavedChanges() const;
    // Why the settings file could not be used at open(); empty when it was read or missing.
    const std::string &settingsProblem() const { return settingsProblem_; }
    // True when open() found no RS232.ini: nothing was ever saved here.
    bool firstStart() const { return firstStart_; }
    // Logs "Close application" and ends whatever mode the core is in (modes.h): no port stays open.
    void close() { modes_.close(); }

    // The core's schedule, at nowMs on a monotonic clock of the caller's: what the reading thread
    // found is delivered (logged and typed); the port test's 10 ms pass runs when it is due; the
    // keys are sent while the queue is not empty, every max(1, key delay) ms (or at the recheck
    // pace of a hold). Returns when it next needs to run, on the same clock, or kNotTimed when
    // nothing is timed and only a wake brings more work. Cheap when nothing is due.
    int64_t run(int64_t nowMs);
    static constexpr int64_t kNotTimed = -1;
    static constexpr int64_t kTickMs = 10;
    // Called on the reading thread when something it found waits for run(); see
    // ReadingThread::setOnFoundWaiting.
    void setOnFoundWaiting(std::function<void()> callback) {
        engine_.setOnFoundWaiting(std::move(callback));
    }

    std::string settingsPath() const { return folder_ + "/RS232.ini"; }
    const std::string &folder() const { return folder_; }

    // Reading, the port test, the console, and the tables they use.
    Modes &modes() { return modes_; }
    const Modes &modes() const { return modes_; }

    const Settings &settings() const { return settings_; }
    // The screens bind these directly: a change takes effect for the next reading, and reaches the
    // settings file only through save().
    GlobalSettings &globals() { return settings_.glo; }

    ActivityLog &log() { return log_; }
    const ActivityLog &log() const { return log_; }
    // Whether the port is open in the current mode (reading, the port test, the console).
    bool portOpen(int portNumber) const { return modes_.portOpen(portNumber); }
    const ReadingEngine &engine() const { return engine_; }
    KeyQueue &keys() { return keys_; }
    // Off: accepted readings are logged but not typed (nothing can type on this machine).
    void setTyping(bool on) { typing_ = on; }
    // Whether one of the program's own windows is active, asked when the keyboard backend cannot
    // tell whose window has the focus (uinput): keys typed there would press Tapwire's own
    // buttons, so readings wait meanwhile. Unset: the backend's answer alone.
    void setOwnWindowActive(std::function<bool()> active) { ownWindowActive_ = std::move(active); }
    // Why typing waits now (TypingHold::None while it goes on); see KeyQueue::holdCheck.
    TypingHold typingHold() const { return keys_.hold(); }

    // The serial ports present (found by open(), then by each refreshPorts()) and the port choice
    // list built from them.
    const std::vector<PresentPort> &presentPorts() const { return presentPorts_; }
    const std::vector<PortChoice> &portChoices() const { return portChoices_; }
    // Takes a discovery's result in place of the one open() made.
    void setPresentPorts(std::vector<PresentPort> ports);
    // Looks for the ports again (a device plugged in or out); true when anything changed.
    bool refreshPorts();
    // The label of the device the port name leads to now, or empty when it is absent.
    std::string deviceOf(const std::string &portCom) const;

    // The window number handed to the port routines (it only names the window in their reports).
    uint16_t window() const { return modes_.window(); }
    void setWindow(uint16_t window) { modes_.setWindow(window); }

private:
    TypingHold checkTypingHold();
    void typingHoldChanged(TypingHold hold);

    std::string folder_;
    KeyBackend &backend_;
    std::function<bool()> ownWindowActive_;
    TypingHold shownHold_ = TypingHold::None;
    std::string settingsProblem_;
    Settings lastSaved_;  // as open() loaded them or save() wrote them
    bool firstStart_ = false;
    Settings settings_;
    ActivityLog log_;
    DeviceLabels labels_;
    ReadingEngine engine_;
    KeyQueue keys_;
    Modes modes_;
    std::vector<PresentPort> presentPorts_;
    std::vector<PortChoice> portChoices_;
    bool typing_ = true;
    // The schedule's next times (run()): the port test's pass, the next keys.
    std::optional<int64_t> tickAt_;
    std::optional<int64_t> pumpAt_;
};

}  // namespace tapwire
