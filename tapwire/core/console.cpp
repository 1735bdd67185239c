/*
 * Drives the console of a reader on one serial port. Commands go out as a padded field, and
 * answers are polled from the test row for up to kAnswerWaitHundredths. A configuration comes as a
 * header line holding its decimal length, then that many bytes, and is saved to a file named after
 * the moment. Console keeps the chosen row, a pending command between begin and finish, and busy_
 * during a wait; the last two make begin, send and saveConfig refuse. Nothing can be sent until
 * enter() has chosen row 0.
 */
#include "tapwire/core/console.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "qel/serial.h"
#include "runtime/message.h"
#include "runtime/texts.h"
#include "tapwire/core/core.h"

namespace tapwire {
namespace {

constexpr size_t kFileBlock = 512;
constexpr int64_t kIdleStepMs = 10;  // between two looks at a quiet port, one timer tick

void sendText(int16_t port, std::string_view text) {
    SEND_LS4000(port, text.data(), static_cast<int32_t>(text.size()));
}

// Writes the bytes in blocks; an empty text on success, else the system's reason. A file that
// could not be written whole is removed: a configuration cut short must not pass for a backup.
std::string writeFile(const std::string &path, std::string_view bytes) {
    FILE *f = std::fopen(path.c_str(), "wb");
    if (f == nullptr) return std::strerror(errno);
    int error = 0;
    // The loop stops at the first short write; an errno of 0 is reported as EIO so that a failure
    // never looks like success.
    for (size_t at = 0; at < bytes.size() && error == 0; at += kFileBlock) {
        const size_t n = std::min(kFileBlock, bytes.size() - at);
        if (std::fwrite(bytes.data() + at, 1, n, f) != n) error = errno != 0 ? errno : EIO;
    }
    // fclose writes out what is still buffered, so its failure also counts when no earlier write
    // failed.
    if (std::fclose(f) != 0 && error == 0) error = errno != 0 ? errno : EIO;
    if (error == 0) return {};
    std::remove(path.c_str());
    return std::strerror(error);
}

}  // namespace

// Every id asked for must appear in kReadyCommands, because there is no not-found case here.
const ReadyCommand &readyCommand(ConsoleCommand id) {
    return *std::find_if(kReadyCommands.begin(), kReadyCommands.end(),
                         [id](const ReadyCommand &c) { return c.id == id; });
}

std::string configFileName(const std::string &folder, const rt::Moment &moment) {
    const rt::Date d = rt::dateOfDay(moment.day);
    // As in logTime, time is one above the hundredths since midnight, so both 0 and 1 give 000000
    // in the name.
    const int t = moment.time > 0 ? moment.time - 1 : 0;
    char name[64];
    std::snprintf(name, sizeof name, "Config_%04d_%02d_%02d_%02d%02d%02d.cfg", d.year, d.month,
                  d.day, t / rt::kHundredthsPerHour, t / rt::kHundredthsPerMinute % 60,
                  t / 100 % 60);
    return folder + "/config/" + name;
}

// ---- ConfigDownload ------------------------------------------------------------------------

ConfigDownload::ConfigDownload(int16_t port)
    : port_(port), silence_(kDownloadSilenceHundredths) {}

int64_t ConfigDownload::total() const {
    return headerDone_ ? rt::numericValue(header_) : kDownloadInitialTotal;
}

// Compares as text, so the header must be the exact decimal count: "120" matches 120 bytes, but
// "0120" never matches.
bool ConfigDownload::complete() const { return std::to_string(bytes_.size()) == header_; }

bool ConfigDownload::step() {
    if (over_) return true;
    // Takes every byte the port holds now, and each byte pushes the silence deadline forward
    // again.
    for (int16_t b; (b = READ_COM_CHAR(port_)) != QEL_NO_CHAR;) {
        silence_ = rt::Deadline(kDownloadSilenceHundredths);
        if (headerDone_) {
            bytes_.push_back(static_cast<char>(b));
            // A total below zero counts as zero, so any byte after such a header marks the
            // download as over.
            if (static_cast<int64_t>(bytes_.size()) > std::max<int64_t>(total(), 0)) {
                over_ = true;  // beyond the announced size: it can only end in an error
                return true;
            }
        } else if (b == '\n') {
            headerDone_ = true;
        } else if (b != '\r' && header_.size() < kDownloadHeaderWidth) {
            header_.push_back(static_cast<char>(b));
        }
    }
    // A download that has gone quiet ends here as over, but not complete; later calls return true
    // at once.
    over_ = complete() || silence_.passed();
    return over_;
}

// ---- Console -------------------------------------------------------------------------------

Console::Console(Core &core) : core_(core) {}

void Console::enter() {
    // Cleared before asking the modes, so a refused entry leaves no row and every command refuses.
    current_ = -1;
    pending_.reset();
    if (!core_.modes().enterConsole()) return;
    choosePort(0);
}

void Console::leave() {
    pending_.reset();
    core_.modes().leaveConsole();
}

void Console::choosePort(int index) {
    const PortTable &rows = core_.modes().workingCopy();
    // An index out of range is ignored, and the previous row stays chosen.
    if (index < 0 || static_cast<size_t>(index) >= rows.size()) return;
    current_ = index;
    pending_.reset();
    core_.modes().useTestRow(&rows[static_cast<size_t>(index)]);
}

const PortRow *Console::consoleRow() const {
    const PortTable &rows = core_.modes().workingCopy();
    if (current_ < 0 || static_cast<size_t>(current_) >= rows.size()) return nullptr;
    return &rows[static_cast<size_t>(current_)];
}

bool Console::readerTabVisible() const {
    const PortRow *row = consoleRow();
    return row != nullptr && rt::trimRight(row->showModele) == kMcV3Model;
}

void Console::log(std::string_view message) { core_.log().showAndLog(message); }

void Console::sendField() {
    // The field goes out whole, as the reader's driver has always sent it; the library drops the
    // trailing blanks.
    sendText(consoleRow()->portAdr, rt::padTo(commandField, kCommandFieldWidth));
}

bool Console::begin(ConsoleCommand command) {
    const PortRow *row = consoleRow();
    // SaveConfig never goes through begin; run sends it to saveConfig instead.
    if (row == nullptr || busy_ || pending_ || command == ConsoleCommand::SaveConfig) return false;
    const ReadyCommand &c = readyCommand(command);
    log(row->portCom + std::string(c.status));
    // Reboot is sent with nothing pending, and the false return keeps run from pausing or waiting
    // for an answer.
    if (command == ConsoleCommand::Reboot) {
        commandField = std::string(c.first);  // stays in the field: the user sees what went out
        sendField();
        return false;
    }
    pending_ = command;
    // A command with a first part returns true so that the caller can pause before finish sends
    // the query.
    if (!c.first.empty()) {
        commandField = std::string(c.first);
        sendField();
        return true;
    }
    // A command without a first part goes straight to its query; false tells run that it has
    // already finished.
    finish();
    return false;
}

void Console::finish() {
    const PortRow *row = consoleRow();
    // With the row gone, the pending command is dropped without sending anything.
    if (!pending_ || row == nullptr) {
        pending_.reset();
        return;
    }
    const ReadyCommand &c = readyCommand(*pending_);
    pending_.reset();
    commandField = std::string(c.query);
    sendField();
    // Blocks for up to kAnswerWaitHundredths; an empty answer means the wait timed out.
    const std::string answer = waitForAnswer();
    if (!answer.empty()) {
        rt::showMessage({std::string(c.prefix) + answer, std::string(c.caption),
                         rt::Icon::Information, rt::Buttons::Ok});
        log(row->portCom + " " + std::string(c.prefix) + answer);
    } else {
        rt::showMessage({"Time out", "Error", rt::Icon::Error, rt::Buttons::Ok});
        log(row->portCom + " Time out");
    }
    commandField.clear();
}

void Console::run(ConsoleCommand command, const std::function<void()> &pause) {
    if (command == ConsoleCommand::SaveConfig) {
        saveConfig();
        return;
    }
    if (begin(command)) {
        if (pause) pause();
        finish();
    }
}

void Console::send() {
    const PortRow *row = consoleRow();
    if (row == nullptr || busy_ || pending_) return;
    // Padded for the log line, but sent trimmed and ended with CR LF, unlike sendField, which
    // sends the padded field.
    const std::string field = rt::padTo(commandField, kCommandFieldWidth);
    log(row->portCom + " Send :" + field);
    sendText(row->portAdr, std::string(rt::trimRight(field)) + "\r\n");
    const std::string answer = waitForAnswer();
    if (!answer.empty()) {
        rt::showMessage({"Answer = " + answer, "Answer", rt::Icon::Information, rt::Buttons::Ok});
        log(row->portCom + " Answer = " + answer);
    } else {
        rt::showMessage({"No answer", "No answer", rt::Icon::Warning, rt::Buttons::Ok});
        log(row->portCom + " No answer");
    }
}

std::string Console::waitForAnswer() {
    // busy_ stays set for the whole wait, so a second command cannot start in the middle of it.
    busy_ = true;
    // Measured on the monotonic clock: passing midnight or a clock change neither cuts the wait
    // short nor stretches it. A quiet port is looked at again one tick later instead of at once,
    // which gives the same answer without spinning for 5 seconds.
    const rt::Deadline limit(kAnswerWaitHundredths);
    std::string answer;
    while (!limit.passed()) {
        answer = core_.modes().pollTestRow();
        if (!answer.empty()) break;
        // Sleeps only after an empty poll, so an answer that is already waiting is taken without
        // delay.
        rt::clock().sleepFor(kIdleStepMs);
    }
    busy_ = false;
    return answer;
}

std::string Console::saveConfig(const std::function<void(const DownloadProgress &)> &progress) {
    const PortRow *row = consoleRow();
    if (row == nullptr || busy_ || pending_) return {};
    const ReadyCommand &c = readyCommand(ConsoleCommand::SaveConfig);
    log(row->portCom + std::string(c.status));
    commandField = std::string(c.first);
    sendField();
    std::string file = receiveConfiguration(row->portAdr, progress);
    commandField.clear();
    return file;
}

std::string Console::receiveConfiguration(
    int16_t port, const std::function<void(const DownloadProgress &)> &progress) {
    busy_ = true;
    ConfigDownload download(port);
    // Progress is reported once at the start, once after each step, and finally with done set to
    // true.
    if (progress) progress({0, kDownloadInitialTotal, false});  // the window opens at 0 of 100
    for (;;) {
        size_t before = download.bytes().size();
        const bool over = download.step();
        if (progress) progress({download.bytes().size(), download.total(), false});
        if (over) break;
        // Sleeps a tick only when the step brought no new bytes; a download that is flowing is
        // read without pause.
        if (download.bytes().size() == before) rt::clock().sleepFor(kIdleStepMs);
    }
    if (progress) progress({download.bytes().size(), download.total(), true});
    busy_ = false;

    const std::string path = configFileName(core_.folder(), rt::clock().now());
    // An incomplete download writes no file, and the empty return tells the caller that nothing
    // was saved.
    if (!download.complete()) {
        rt::showMessage({"Error receving file", "", rt::Icon::Error, rt::Buttons::Ok});
        return {};
    }
    // writeFile removes a file it could not write whole, so a failed save leaves no partial
    // configuration behind.
    const std::string error = writeFile(path, download.bytes());
    if (!error.empty()) {
        rt::showMessage({error + "\r\n" + path, "Error saving file", rt::Icon::Error,
                         rt::Buttons::Ok});
        return {};
    }
    rt::showMessage({path, "File save", rt::Icon::Information, rt::Buttons::Ok});
    return path;
}

}  // namespace tapwire
