#include "tapwire/core/core.h"

#include <algorithm>
#include <map>
#include <utility>

#include <filesystem>

#include "runtime/texts.h"

namespace tapwire {

Core::Core(std::string folder, KeyBackend &backend)
    : folder_(std::move(folder)),
      backend_(backend),
      log_(folder_ + "/LOG"),
      engine_(settings_, log_, &labels_),
      keys_(backend),
      modes_(settings_, engine_, log_, &labels_) {
    engine_.typeReading = [this](std::string_view reading) {
        if (!typing_) return true;
        if (!keys_.typeReading(settings_.glo.keyboardStartWith, reading, settings_.glo.keyboardEndWith))
            return false;
        keys_.pump();  // what is due goes out now, before the reading is logged
        return true;
    };
    keys_.holdCheck = [this] { return checkTypingHold(); };
    keys_.onHoldChanged = [this](TypingHold hold) { typingHoldChanged(hold); };
    keys_.onUntypable = [this](const KeyEntry &entry) {
        log_.showAndLog(entry.kind == KeyEntry::Kind::Character
                            ? "Cannot type the character " + std::to_string(entry.value) +
                                  " on this keyboard layout"
                            : "Cannot press the key code " + std::to_string(entry.value));
    };
}

TypingHold Core::checkTypingHold() {
    if (!backend_.available()) return TypingHold::OutputLost;
    FocusOwner owner = backend_.focusOwner();
    if (owner == FocusOwner::Unknown && ownWindowActive_)
        owner = ownWindowActive_() ? FocusOwner::ThisProcess : FocusOwner::Other;
    return owner == FocusOwner::ThisProcess ? TypingHold::OwnWindowFocused : TypingHold::None;
}

void Core::typingHoldChanged(TypingHold hold) {
    // Once per episode: the readings that wait meanwhile are in the log as read, not as typed.
    const TypingHold was = std::exchange(shownHold_, hold);
    switch (hold) {
        case TypingHold::OwnWindowFocused: log_.showAndLog(kTypingPausedOwnWindow); break;
        case TypingHold::OutputLost:
            log_.showAndLog("Typing paused: the keyboard output is lost; readings are held until it is back");
            break;
        case TypingHold::None:
            log_.showAndLog(was == TypingHold::OutputLost ? "Typing resumed: the keyboard output is back"
                                                          : "Typing resumed: another application has the focus");
            break;
    }
}

void Core::open() {
    log_.createFolder();
    std::error_code missing;
    firstStart_ = !std::filesystem::exists(settingsPath(), missing) && !missing;
    Settings loaded = loadSettings(settingsPath(), &settingsProblem_);
    settings_.glo = loaded.glo;
    modes_.useLiveTable(std::move(loaded.qparaPc));
    modes_.workingCopy() = settings_.qparaPc;
    lastSaved_ = settings_;
    log_.setLogActive(settings_.glo.logActive);
    keys_.setKeyDelay(settings_.glo.keyDelay);
    log_.showAndLog("Start application");
    // Without this line the user sees only that the equipment is gone.
    if (!settingsProblem_.empty())
        log_.showAndLog("Cannot read the settings file RS232.ini: " + settingsProblem_ +
                        ". No equipment is loaded, and Save will not replace the file.");
    setPresentPorts(discoverPorts());
}

void Core::setPresentPorts(std::vector<PresentPort> ports) {
    presentPorts_ = std::move(ports);
    portChoices_ = buildPortChoices(presentPorts_);
    std::map<std::string, std::string> labels;
    for (const PresentPort &p : presentPorts_) labels[p.noPort] = p.label;
    labels_.set(std::move(labels));
}

bool Core::refreshPorts() {
    std::vector<PresentPort> found = discoverPorts();
    if (found == presentPorts_) return false;
    setPresentPorts(std::move(found));
    return true;
}

std::string Core::deviceOf(const std::string &portCom) const {
    return deviceLabel(presentPorts_, std::string(rt::trimRight(portCom)));
}

bool Core::save() {
    if (!settingsProblem_.empty()) {
        // Anything still standing there, a dangling link included, is what was not read.
        std::error_code error;
        const auto there = std::filesystem::symlink_status(settingsPath(), error);
        if (there.type() != std::filesystem::file_type::not_found) return false;
    }
    // A save on the port editor's tab writes the rows as edited there.
    modes_.adoptWorkingCopy();
    if (!saveSettings(settingsPath(), settings_)) return false;
    settingsProblem_.clear();  // the file there now is the one just written
    lastSaved_ = settings_;
    log_.showAndLog("Saved: " + settingsPath());
    return true;
}

bool Core::unsavedChanges() const {
    return !(settings_.glo == lastSaved_.glo) ||
           namedRowsByName(modes_.tableInEffect()) != namedRowsByName(lastSaved_.qparaPc);
}

int64_t Core::run(int64_t nowMs) {
    // The settings screens change these in memory; they take effect for the next reading.
    log_.setLogActive(settings_.glo.logActive);
    keys_.setKeyDelay(settings_.glo.keyDelay);
    // Typing a reading sends its first keys at once (typeReading pumps).
    engine_.deliverWaiting();

    if (!modes_.needsTicks()) {
        tickAt_.reset();
    } else if (!tickAt_) {
        tickAt_ = nowMs + kTickMs;
    } else if (*tickAt_ <= nowMs) {
        modes_.tick();
        *tickAt_ += kTickMs;
        if (*tickAt_ <= nowMs) tickAt_ = nowMs + kTickMs;  // no burst of late ticks
        if (!modes_.needsTicks()) tickAt_.reset();
    }

    // The queue paces itself by the key delay, so a pump that comes early sends nothing early.
    if (!keys_.idle() && (!pumpAt_ || *pumpAt_ <= nowMs)) keys_.pump();
    if (keys_.idle())
        pumpAt_.reset();
    else if (!pumpAt_ || *pumpAt_ <= nowMs)
        pumpAt_ = nowMs + keys_.nextPumpMs();

    if (tickAt_ && pumpAt_) return std::min(*tickAt_, *pumpAt_);
    if (tickAt_) return *tickAt_;
    if (pumpAt_) return *pumpAt_;
    return kNotTimed;
}

}  // namespace tapwire
