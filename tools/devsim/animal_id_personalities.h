// Text-command device models: an animal-identification reader (DataMars or Indala flavour), and
// the base they share with the base-station, RVSI and display models: the host's bytes are
// gathered, cut into commands by the model, recorded, and answered.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "tools/devsim/personalities.h"

namespace devsim {

// A model that reads commands from the host's bytes and answers some of them.
class CommandDevice : public RespondingPersonality {
public:
    ~CommandDevice() override;  // stop()

    // Every command received since start, in order (as cutCommands() cut them).
    std::vector<std::string> commands() const;
    // True as soon as at least `count` commands are recorded, false when `bound` passes first.
    bool waitCommands(size_t count, std::chrono::milliseconds bound) const;

protected:
    CommandDevice() = default;
    // Takes the complete commands off the front of `buffer` (what the host sent and no command
    // took yet), in order. Called with the model's lock held.
    virtual std::vector<std::string> cutCommands(std::string &buffer) = 0;
    // What to send back for one command (empty: nothing). Called with the model's lock held.
    virtual std::string answer(const std::string &command) = 0;
    // How answers go out.
    virtual SendOptions sendOptions() const { return {}; }

private:
    void onStart() override { buffer_.clear(); }
    void onBytes(std::string_view chunk, Device &device) override;

    mutable std::condition_variable recorded_;
    std::string buffer_;
    std::vector<std::string> commands_;
};

// Cuts commands ended by `end` off the front of buffer (the end itself is not part of a command).
std::vector<std::string> cutAt(std::string &buffer, std::string_view end);

// A tag-number line: the 13 characters and their two check digits (|99 - digit sum|), computed
// here on its own so that a fault in the library's check cannot hide itself.
std::string tagLine(std::string_view number13);

enum class AnimalIdFlavour { DataMars, Indala };

struct AnimalIdConfig {
    AnimalIdFlavour flavour = AnimalIdFlavour::DataMars;
    std::string terminator = "\r\n";  // after every line the reader sends
    // Answers by command (the command as received, without its CR); a command without an entry
    // gets "Unknown command!" (DataMars) or "ERROR!" (Indala). Each answer is a list of lines.
    std::map<std::string, std::vector<std::string>> answers{};
    std::chrono::milliseconds answerDelay{0};
    bool silent = false;  // record, never answer
};

// DataMars readers end their commands with CR; Indala commands carry whatever line end the host
// gave them, so an Indala reader takes CR, LF or CR LF as the end of a command.
class AnimalIdReader final : public CommandDevice {
public:
    explicit AnimalIdReader(AnimalIdConfig config) : config_(std::move(config)) {}
    ~AnimalIdReader() override { stop(); }
    const char *name() const override {
        return config_.flavour == AnimalIdFlavour::DataMars ? "DataMars reader" : "Indala reader";
    }

    // A tag presented to the antenna: its line (number + check digits, or `checkDigits` when
    // given, to send a wrong pair) `times` times in a row, each followed by the terminator.
    void presentTag(std::string_view number13, int times = 1, std::string_view checkDigits = {});
    // Any line, as the reader would send it unasked.
    void sendLine(std::string_view line);

private:
    std::vector<std::string> cutCommands(std::string &buffer) override;
    std::string answer(const std::string &command) override;
    SendOptions sendOptions() const override { return {.delayBefore = config_.answerDelay}; }

    AnimalIdConfig config_;
};

}  // namespace devsim
