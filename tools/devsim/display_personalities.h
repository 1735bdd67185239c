// A text display: shows what the host writes and records each screen. ESC "I" SYN (ADM) and FF
// (IEE) clear it and start a new screen; every other byte is shown as it is.
#pragma once

#include <string>
#include <vector>

#include "tools/devsim/animal_id_personalities.h"

namespace devsim {

class DisplayTerminal final : public CommandDevice {
public:
    DisplayTerminal() = default;
    ~DisplayTerminal() override { stop(); }
    const char *name() const override { return "text display"; }

    // Every screen since start, the current one last: the bytes shown after each clearing.
    std::vector<std::string> screens() const;
    // Number of clearings seen.
    size_t clears() const;

private:
    std::vector<std::string> cutCommands(std::string &buffer) override;
    std::string answer(const std::string &) override { return {}; }

    std::vector<std::string> screens_;
    size_t clears_ = 0;
};

}  // namespace devsim
