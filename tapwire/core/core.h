// Tapwire's core, assembled: settings and port table, port sessions, reading engine, activity
// log, port discovery and the key queue. A window or a headless loop owns one Core, calls open()
// once, tick() every 10 ms (and pumpKeys() when idle), and close() at the end.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tapwire/core/activity_log.h"
#include "tapwire/core/key_queue.h"
#include "tapwire/core/port_discovery.h"
#include "tapwire/core/port_sessions.h"
#include "tapwire/core/reading_engine.h"
#include "tapwire/core/settings.h"

namespace tapwire {

class Core {
public:
    // folder: the directory that holds RS232.ini and LOG/ (Tapwire uses its current directory).
    // The backend must outlive the core.
    Core(std::string folder, KeyBackend &backend);

    // Creates LOG/, loads the settings, logs "Start application", discovers the ports. A settings
    // file that is there but cannot be used is logged with the reason, and the core starts on the
    // defaults (no equipment).
    void open();
    // Writes the settings file; false when it could not be written. Never replaces a file that was
    // there at open() but could not be used: the settings in memory were not read from it, and
    // writing them would lose what it holds, even if it has become readable since. Once that file
    // is gone, a save writes a new one.
    bool save();
    // Why the settings file could not be used at open(); empty when it was read or missing.
    const std::string &settingsProblem() const { return settingsProblem_; }
    // Logs "Close application". Ports are left to the end of the process, as a killed program's are.
    void close();

    // One 10 ms tick: a reading pass when reading is on, then the keys that are due.
    void tick();
    void pumpKeys() { keys.pump(); }

    std::string settingsPath() const { return folder_ + "/RS232.ini"; }
    const std::string &folder() const { return folder_; }

    Settings settings;
    PortTable qparaPcTmp;  // the working copy the port editor and the console show and edit
    ActivityLog log;
    PortSessions sessions;
    ReadingEngine engine;
    KeyQueue keys;
    std::vector<PresentPort> presentPorts;
    std::vector<PortChoice> portChoices;
    uint16_t window = 0;  // handed to the port routines

private:
    std::string folder_;
    std::string settingsProblem_;
};

}  // namespace tapwire
