// The MC V3 reader's host interface: commands of the form "||>COMMAND ARGUMENTS" ending in CR LF,
// keywords in either letter case.
//
//   GET DEVICE.SERIAL-NUMBER   -> the serial number, CR LF
//   GET DEVICE.FIRMWARE-VER    -> the firmware version, CR LF
//   SET TRIGGER.TYPE n         -> nothing; GET TRIGGER.TYPE -> n, CR LF
//   SET LIGHT.AIMER n          -> nothing; GET LIGHT.AIMER  -> n, CR LF
//   REBOOT                     -> nothing (the settings stay)
//   CONFIG.SEND                -> the configuration: a header line with its byte count in
//                                 decimal and CR LF, then the bytes
// Anything else, and a line without the "||>" prefix, is recorded and not answered.
//
// Knobs make a misbehaving reader: an answer delay, silence, a download that stops short of the
// size it announced, or a header that announces another size, and a line pace so that a download
// takes a while.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tools/devsim/personalities.h"

namespace devsim {

struct Mcv3Config {
    std::string serialNumber = "MC3-0012345";
    std::string firmwareVersion = "3.4.1";
    std::string triggerType = "0";
    std::string aimer = "1";
    std::string configuration;                    // the bytes CONFIG.SEND sends
    std::optional<size_t> configStopAfter;        // send only this many of them, then stop
    std::optional<std::string> configHeader;      // announce this instead of the true size
    std::chrono::milliseconds answerDelay{0};     // before each answer and download
    bool silent = false;                          // record, never answer
    int baud = 0;                                 // line pace of answers, as SendOptions::baud
    size_t chunkSize = 0;                         // > 0: answers go out in pieces of this size
};

// `size` bytes of a plausible configuration: numbered "SET" lines, cut to the size.
std::string mcv3SampleConfiguration(size_t size);

class Mcv3Reader final : public RespondingPersonality {
public:
    explicit Mcv3Reader(Mcv3Config config);
    ~Mcv3Reader() override;  // stop()

    const char *name() const override { return "MC V3 reader"; }

    // Replaces the configuration; takes effect from the next command. The trigger type and the
    // aimer set by the host are kept in it.
    void configure(Mcv3Config config);
    Mcv3Config config() const;
    // Every command line received since start, without its CR LF, in order.
    std::vector<std::string> commands() const;
    // True as soon as at least `count` commands are recorded, false when `bound` passes first.
    bool waitCommands(size_t count, std::chrono::milliseconds bound) const;

private:
    void onStart() override { partial_.clear(); }
    void onBytes(std::string_view chunk, Device &device) override;
    std::optional<std::string> answer(std::string_view line);

    mutable std::condition_variable recorded_;
    Mcv3Config config_;
    std::string partial_;
    std::vector<std::string> commands_;
};

}  // namespace devsim
