/*
 * CommandDevice collects the host's bytes in buffer_ under mutex_, lets the model cut complete
 * commands off the front, answers and records each one in order, wakes waitCommands() callers, and
 * sends all the answers together once the lock is released. AnimalIdReader supplies the cutting
 * (CR for DataMars; CR, LF or CR LF for Indala) and answers from its configured map. It can also
 * push tag lines unasked, with computed check digits.
 */
#include "tools/devsim/animal_id_personalities.h"

#include <cstdlib>
#include <utility>

namespace devsim {

CommandDevice::~CommandDevice() { stop(); }

std::vector<std::string> CommandDevice::commands() const {
    std::lock_guard lock(mutex_);
    return commands_;
}

bool CommandDevice::waitCommands(size_t count, std::chrono::milliseconds bound) const {
    std::unique_lock lock(mutex_);
    return recorded_.wait_for(lock, bound, [&] { return commands_.size() >= count; });
}

void CommandDevice::onBytes(std::string_view chunk, Device &device) {
    std::string out;
    SendOptions opts;
    {
        std::lock_guard lock(mutex_);
        buffer_.append(chunk);
        // Each answer is built before its command is moved into the record, since answer() reads
        // it. A trailing partial command stays in buffer_ until a later chunk completes it.
        for (std::string &command : cutCommands(buffer_)) {
            out += answer(command);
            commands_.push_back(std::move(command));
        }
        opts = sendOptions();
    }
    recorded_.notify_all();
    // The device call is made outside mutex_. A chunk whose commands all get empty answers sends
    // nothing.
    if (!out.empty()) device.send(std::move(out), opts);
}

std::vector<std::string> cutAt(std::string &buffer, std::string_view end) {
    std::vector<std::string> out;
    for (size_t at; (at = buffer.find(end)) != std::string::npos;) {
        out.push_back(buffer.substr(0, at));
        buffer.erase(0, at + end.size());
    }
    return out;
}

std::string tagLine(std::string_view number13) {
    int sum = 0;
    for (char c : number13) sum += c - '0';
    // Example: twelve zeros and a 1 sum to 1, giving 98. Thirteen nines sum to 117, giving 18. The
    // largest result, 99, comes from all zeros, so the pair is always two digits.
    const int check = std::abs(99 - sum);
    std::string line(number13);
    line.push_back(static_cast<char>('0' + check / 10));
    line.push_back(static_cast<char>('0' + check % 10));
    return line;
}

void AnimalIdReader::presentTag(std::string_view number13, int times, std::string_view checkDigits) {
    std::string line = tagLine(number13);
    if (!checkDigits.empty()) line = std::string(number13) + std::string(checkDigits);
    std::string bytes;
    for (int i = 0; i < times; ++i) bytes += line + config_.terminator;
    std::lock_guard lock(mutex_);
    if (Device *d = attached()) d->send(std::move(bytes));
}

void AnimalIdReader::sendLine(std::string_view line) {
    std::lock_guard lock(mutex_);
    if (Device *d = attached()) d->send(std::string(line) + config_.terminator);
}

std::vector<std::string> AnimalIdReader::cutCommands(std::string &buffer) {
    if (config_.flavour == AnimalIdFlavour::DataMars) return cutAt(buffer, "\r");
    std::vector<std::string> out;
    for (size_t at; (at = buffer.find_first_of("\r\n")) != std::string::npos;) {
        out.push_back(buffer.substr(0, at));
        size_t next = at + 1;
        // A CR directly followed by an LF in the buffer counts as one line end.
        if (buffer[at] == '\r' && next < buffer.size() && buffer[next] == '\n') ++next;
        buffer.erase(0, next);
    }
    return out;
}

std::string AnimalIdReader::answer(const std::string &command) {
    // Silent readers still record, because onBytes pushes every command whatever answer() returns.
    if (config_.silent) return {};
    std::vector<std::string> lines;
    if (auto it = config_.answers.find(command); it != config_.answers.end()) {
        lines = it->second;
    } else {
        lines = {config_.flavour == AnimalIdFlavour::DataMars ? "Unknown command!" : "ERROR!"};
    }
    std::string out;
    for (const std::string &line : lines) out += line + config_.terminator;
    return out;
}

}  // namespace devsim
