// An RVSI reader: commands end with CR; each known command is answered with its lines, each
// followed by the terminator, optionally with a lone LF inside them as some firmware sends; the
// "image" command is answered with the image bytes. Unknown commands are recorded, not answered.
#pragma once

#include <chrono>
#include <map>
#include <string>
#include <vector>

#include "tools/devsim/animal_id_personalities.h"

namespace devsim {

struct RvsiConfig {
    std::map<std::string, std::vector<std::string>> answers{};
    std::string terminator = "\r\n";
    std::string imageCommand = "IMAGE";  // answered with `image`, raw
    std::string image{};
    std::chrono::milliseconds lineGap{0};  // idle time between two lines of an answer
    bool silent = false;
};

class RvsiReader final : public CommandDevice {
public:
    explicit RvsiReader(RvsiConfig config) : config_(std::move(config)) {}
    ~RvsiReader() override { stop(); }
    const char *name() const override { return "RVSI reader"; }

private:
    std::vector<std::string> cutCommands(std::string &buffer) override { return cutAt(buffer, "\r"); }
    std::string answer(const std::string &command) override;
    SendOptions sendOptions() const override;

    RvsiConfig config_;
};

}  // namespace devsim
