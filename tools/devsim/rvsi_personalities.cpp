#include "tools/devsim/rvsi_personalities.h"

namespace devsim {

std::string RvsiReader::answer(const std::string &command) {
    if (config_.silent) return {};
    if (!config_.imageCommand.empty() && command == config_.imageCommand) return config_.image;
    auto it = config_.answers.find(command);
    if (it == config_.answers.end()) return {};
    std::string out;
    for (const std::string &line : it->second) out += line + config_.terminator;
    return out;
}

SendOptions RvsiReader::sendOptions() const {
    // Pieces of a line's worth keep the gap between lines without splitting the scripted answer.
    SendOptions opts;
    if (config_.lineGap.count() > 0) {
        opts.chunkSize = 8;
        opts.chunkGap = config_.lineGap;
    }
    return opts;
}

}  // namespace devsim
