// An HHP base station with joined cordless scanners. Host commands begin with SYN (0x16):
//   SYN "M" CR "BASEID?."                     -> the base identifier, then ACK (0x06)
//   SYN "NSBASE,HCMDJOINEDSCANNERS" CR        -> "Joined" n (",4," id)... CR
//   SYN "NS" id ",HDATHHP_EXIT" language CR   -> "S" id ",HDAT," code CR LF (the scanner's code)
//   SYN "NS" id ",HCMDExecute(ConsulteHHP)" CR -> the scanner's consult answer, then the
//                                                terminator
// A command for a scanner that is not joined gets "S" id ",-201" CR LF. Other commands are
// recorded and not answered.
#pragma once

#include <chrono>
#include <string>
#include <vector>

#include "tools/devsim/animal_id_personalities.h"

namespace devsim {

struct HhpScanner {
    std::string id{};           // 4 characters
    int dataAck = 1;            // code acknowledging data; below 1 is an error
    std::string consultAnswer{};  // what the consult routine answers (one line)
};

struct HhpBaseConfig {
    std::string baseId = "BASE0042";
    std::vector<HhpScanner> scanners{};
    std::string terminator = "\r\n";  // after a consult answer
    bool answerJoined = true;         // false: the joined-scanners query goes unanswered
    bool silent = false;
};

class HhpBase final : public CommandDevice {
public:
    explicit HhpBase(HhpBaseConfig config) : config_(std::move(config)) {}
    ~HhpBase() override { stop(); }
    const char *name() const override { return "HHP base station"; }

    // A scanner reading, as the base forwards it unasked: the line, then the terminator.
    void sendLine(std::string_view line);

private:
    std::vector<std::string> cutCommands(std::string &buffer) override;
    std::string answer(const std::string &command) override;
    const HhpScanner *scanner(std::string_view id) const;

    HhpBaseConfig config_;
};

}  // namespace devsim
