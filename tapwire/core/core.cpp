#include "tapwire/core/core.h"

#include <filesystem>

namespace tapwire {

Core::Core(std::string folder, KeyBackend &backend)
    : log(folder + "/LOG"), engine(settings, sessions, log), keys(backend), folder_(std::move(folder)) {
    engine.typeReading = [this](std::string_view reading) {
        return keys.typeReading(settings.glo.keyboardStartWith, reading, settings.glo.keyboardEndWith);
    };
    keys.onUntypable = [this](const KeyEntry &entry) {
        log.showAndLog(entry.kind == KeyEntry::Kind::Character
                           ? "Cannot type the character " + std::to_string(entry.value) +
                                 " on this keyboard layout"
                           : "Cannot press the key code " + std::to_string(entry.value));
    };
}

void Core::open() {
    log.createFolder();
    settings = loadSettings(settingsPath(), &settingsProblem_);
    qparaPcTmp = settings.qparaPc;
    log.setLogActive(settings.glo.logActive);
    keys.setKeyDelay(settings.glo.keyDelay);
    log.showAndLog("Start application");
    // Without this line the user sees only that the equipment is gone.
    if (!settingsProblem_.empty())
        log.showAndLog("Cannot read the settings file RS232.ini: " + settingsProblem_ +
                       ". No equipment is loaded, and Save will not replace the file.");
    presentPorts = discoverPorts();
    portChoices = buildPortChoices(presentPorts);
}

bool Core::save() {
    if (!settingsProblem_.empty()) {
        // Anything still standing there, a dangling link included, is what was not read.
        std::error_code error;
        const auto there = std::filesystem::symlink_status(settingsPath(), error);
        if (there.type() != std::filesystem::file_type::not_found) return false;
    }
    if (!saveSettings(settingsPath(), settings)) return false;
    settingsProblem_.clear();  // the file there now is the one just written
    return true;
}

void Core::close() { log.showAndLog("Close application"); }

void Core::tick() {
    // The settings screens change these in memory; they take effect for the next reading.
    log.setLogActive(settings.glo.logActive);
    keys.setKeyDelay(settings.glo.keyDelay);
    engine.tick();
    keys.pump();
}

}  // namespace tapwire
