/*
 * Models the MC V3 reader's line protocol: onBytes() splits incoming bytes into lines, records
 * each one and asks answer() for a reply, and the replies of one chunk go out together through the
 * device. commands_, partial_ and config_ are shared with the query methods under mutex_, and
 * recorded_ wakes waitCommands() after each chunk.
 */
#include "tools/devsim/mcv3_personality.h"

#include <utility>

namespace devsim {
namespace {

constexpr std::string_view kPrefix = "||>";

std::string upper(std::string_view s) {
    std::string out(s);
    for (char &c : out)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return out;
}

std::string_view trimBlanks(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
    return s;
}

}  // namespace

std::string mcv3SampleConfiguration(size_t size) {
    std::string out;
    for (int n = 1; out.size() < size; ++n)
        out += "SET SETTING." + std::to_string(n) + " " + std::to_string(n * 7 % 100) + "\r\n";
    out.resize(size);
    return out;
}

Mcv3Reader::Mcv3Reader(Mcv3Config config) : config_(std::move(config)) {}

Mcv3Reader::~Mcv3Reader() { stop(); }

void Mcv3Reader::configure(Mcv3Config config) {
    std::lock_guard lock(mutex_);
    config_ = std::move(config);
}

Mcv3Config Mcv3Reader::config() const {
    std::lock_guard lock(mutex_);
    return config_;
}

std::vector<std::string> Mcv3Reader::commands() const {
    std::lock_guard lock(mutex_);
    return commands_;
}

bool Mcv3Reader::waitCommands(size_t count, std::chrono::milliseconds bound) const {
    std::unique_lock lock(mutex_);
    return recorded_.wait_for(lock, bound, [&] { return commands_.size() >= count; });
}

// Called with mutex_ held. The reply for one command line, or nullopt for none.
std::optional<std::string> Mcv3Reader::answer(std::string_view line) {
    if (line.substr(0, kPrefix.size()) != kPrefix) return std::nullopt;
    // The whole command is uppercased before splitting, so "||>set trigger.type on" gives verb
    // SET, key TRIGGER.TYPE and the stored value ON.
    const std::string command = upper(trimBlanks(line.substr(kPrefix.size())));
    const size_t blank = command.find(' ');
    const std::string verb = command.substr(0, blank);
    const std::string rest =
        blank == std::string::npos ? std::string() : std::string(trimBlanks(command.substr(blank + 1)));
    const size_t blank2 = rest.find(' ');
    const std::string key = rest.substr(0, blank2);
    const std::string value =
        blank2 == std::string::npos ? std::string() : std::string(trimBlanks(rest.substr(blank2 + 1)));

    // A GET that carries a value, or names an unknown key, gets no reply.
    if (verb == "GET" && value.empty()) {
        if (key == "DEVICE.SERIAL-NUMBER") return config_.serialNumber + "\r\n";
        if (key == "DEVICE.FIRMWARE-VER") return config_.firmwareVersion + "\r\n";
        if (key == "TRIGGER.TYPE") return config_.triggerType + "\r\n";
        if (key == "LIGHT.AIMER") return config_.aimer + "\r\n";
        return std::nullopt;
    }
    if (verb == "SET" && !value.empty()) {
        if (key == "TRIGGER.TYPE") config_.triggerType = value;
        if (key == "LIGHT.AIMER") config_.aimer = value;
        return std::nullopt;
    }
    if (verb == "CONFIG.SEND" && rest.empty()) {
        std::string bytes = config_.configuration;
        // The header gives the full size even when the download is cut: with 100 configuration
        // bytes and configStopAfter 40, the host reads "100" and then only 40 bytes.
        const std::string header = config_.configHeader.value_or(std::to_string(bytes.size()));
        if (config_.configStopAfter && *config_.configStopAfter < bytes.size())
            bytes.resize(*config_.configStopAfter);
        return header + "\r\n" + bytes;
    }
    return std::nullopt;  // REBOOT and anything unknown
}

void Mcv3Reader::onBytes(std::string_view chunk, Device &device) {
    // Replies are gathered under the lock and sent after it is released, so a slow send does not
    // hold up commands(), config() or waitCommands().
    std::string out;
    SendOptions opts;
    {
        std::lock_guard lock(mutex_);
        partial_.append(chunk);
        opts.baud = config_.baud;
        opts.chunkSize = config_.chunkSize;
        opts.delayBefore = config_.answerDelay;
        for (size_t lf; (lf = partial_.find('\n')) != std::string::npos;) {
            std::string line = partial_.substr(0, lf);
            partial_.erase(0, lf + 1);
            if (!line.empty() && line.back() == '\r') line.pop_back();
            // A blank line is neither recorded nor answered; a line split across chunks waits in
            // partial_ until its LF arrives.
            if (line.empty()) continue;
            commands_.push_back(line);
            if (config_.silent) continue;
            if (std::optional<std::string> reply = answer(line)) out += *reply;
        }
    }
    recorded_.notify_all();
    if (!out.empty()) device.send(std::move(out), opts);
}

}  // namespace devsim
