/*
 * Cuts the host's bytes into base commands and answers them from config_. The identifier query has
 * a CR inside it and is taken whole; every other command ends at a CR, which is dropped. Answers
 * cover the identifier (followed by ACK), the joined-scanner list, a scanner's exit
 * acknowledgement and its consult answer; anything else gets no reply, and a silent base answers
 * nothing.
 */
#include "tools/devsim/hhp_personalities.h"

namespace devsim {
namespace {

constexpr std::string_view kBaseIdQuery = "\x16M\rBASEID?.";

bool startsWith(std::string_view s, std::string_view prefix) {
    return s.substr(0, prefix.size()) == prefix;
}

}  // namespace

void HhpBase::sendLine(std::string_view line) {
    std::lock_guard lock(mutex_);
    // Dropped when no device is attached; the configured terminator is appended.
    if (Device *d = attached()) d->send(std::string(line) + config_.terminator);
}

std::vector<std::string> HhpBase::cutCommands(std::string &buffer) {
    std::vector<std::string> out;
    for (;;) {
        if (startsWith(buffer, kBaseIdQuery)) {
            out.emplace_back(kBaseIdQuery);
            buffer.erase(0, kBaseIdQuery.size());
            continue;
        }
        // The identifier query has a CR in its middle: wait for the rest of it.
        if (kBaseIdQuery.substr(0, buffer.size()) == buffer && !buffer.empty()) break;
        const size_t cr = buffer.find('\r');
        if (cr == std::string::npos) break;
        out.push_back(buffer.substr(0, cr));
        buffer.erase(0, cr + 1);
    }
    return out;
}

const HhpScanner *HhpBase::scanner(std::string_view id) const {
    for (const HhpScanner &s : config_.scanners)
        if (s.id == id) return &s;
    return nullptr;
}

std::string HhpBase::answer(const std::string &command) {
    if (config_.silent) return {};
    if (command == kBaseIdQuery) return config_.baseId + "\x06";
    if (command == "\x16NSBASE,HCMDJOINEDSCANNERS") {
        if (!config_.answerJoined) return {};
        // With scanners "0001" and "0002" the reply is "Joined2,4,0001,4,0002\r".
        std::string reply = "Joined" + std::to_string(config_.scanners.size());
        for (const HhpScanner &s : config_.scanners) reply += ",4," + s.id;
        return reply + "\r";
    }
    // A scanner command is SYN "NS", a four-character scanner id at offsets 3 to 6, then the
    // request.
    if (!startsWith(command, "\x16NS") || command.size() < 7) return {};
    const std::string id = command.substr(3, 4);
    const std::string_view rest = std::string_view(command).substr(7);
    const HhpScanner *s = scanner(id);
    if (startsWith(rest, ",HDATHHP_EXIT")) {
        // A scanner not in the configuration acknowledges with -201; this reply always ends in CR
        // LF.
        return "S" + id + ",HDAT," + std::to_string(s != nullptr ? s->dataAck : -201) + "\r\n";
    }
    if (rest == ",HCMDExecute(ConsulteHHP)") {
        if (s == nullptr) return "S" + id + ",-201" + config_.terminator;
        return s->consultAnswer + config_.terminator;
    }
    return {};
}

}  // namespace devsim
