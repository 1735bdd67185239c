// Device models on top of devsim::Device.
//
// A personality is what one kind of device says, when, and how it answers the host. It drives a
// Device it does not own: the device must outlive it, or at least its stop(). A model that answers
// the host installs a responder on the device in start() and removes it in stop().
//
// Models here: LineScanner (a barcode scanner or scale that sends one text line per reading).
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "tools/devsim/device.h"

namespace devsim {

class Personality {
public:
    virtual ~Personality() = default;
    virtual const char *name() const = 0;  // for messages, e.g. "line scanner"
    // Starts behaving on `device`. Calling start() on a started personality does nothing.
    virtual void start(Device &device) = 0;
    // Returns once the personality no longer touches the device. Idempotent.
    virtual void stop() = 0;
};

// A personality that answers the host: start() installs a responder that hands each piece the
// host wrote to onBytes(); stop() removes it and returns once no piece is being handled. The
// responder reaches the model through a gate, so that a piece the device is still handing over
// while stop() runs finds no model instead of a destroyed one. A derived destructor must call
// stop() itself, before its members go.
class RespondingPersonality : public Personality {
public:
    void start(Device &device) final;
    void stop() final;

protected:
    // At start(), with mutex_ held: forget what an earlier run left (a partial command, say).
    virtual void onStart() {}
    // Each piece the host wrote, on the device's reader thread, without mutex_ held.
    virtual void onBytes(std::string_view chunk, Device &device) = 0;
    // The device while started, else nullptr. Read with mutex_ held.
    Device *attached() const { return device_; }

    mutable std::mutex mutex_;  // guards the derived model's state too

private:
    struct Gate {
        std::mutex mutex;
        RespondingPersonality *model = nullptr;
    };
    std::shared_ptr<Gate> gate_;
    Device *device_ = nullptr;
};

// Terminator codes as the configuration writes them: decimal byte values joined by '&', "13&10"
// being CR LF. Each piece counts with its low 8 bits; 0 and empty pieces add nothing (so "" and "0"
// mean no terminator). Blanks around a piece are ignored. nullopt when a piece is not a decimal
// number.
std::optional<std::string> parseTerminatorCodes(std::string_view codes);

struct LineScannerConfig {
    std::string terminator = "\r\n";
    std::vector<std::string> readings;          // sent in turn from start()
    std::chrono::milliseconds interval{1000};   // from one reading to the next
    int baud = 0;                               // line pace, as SendOptions::baud
    size_t chunkSize = 0;                       // > 0: each line goes out in pieces of this size
    bool loop = false;                          // start over after the last reading
};

// Sends each configured reading as `reading + terminator`: the first at start(), the next one
// interval later, and so on; once through, or round and round with `loop`.
class LineScanner final : public Personality {
public:
    // Called after each reading has been queued on the device, on the thread that sent it.
    using ReadingHook = std::function<void(const std::string &reading)>;

    explicit LineScanner(LineScannerConfig config);
    ~LineScanner() override;  // stop()

    const char *name() const override { return "line scanner"; }
    void start(Device &device) override;
    void stop() override;

    // One reading now, with this scanner's terminator, pace and chunking (a user typing a scan).
    // Does nothing when the scanner is not started.
    void sendReading(std::string_view reading);
    void onReading(ReadingHook hook);  // set before start()
    // True once a non-looping scanner has queued its last reading (at once when it has none),
    // false when `bound` passes first or the scanner loops.
    bool waitDone(std::chrono::milliseconds bound);

private:
    void run();

    const LineScannerConfig config_;
    ReadingHook hook_;
    std::mutex mutex_;
    std::condition_variable wake_;
    Device *device_ = nullptr;  // set while started
    bool stopping_ = false;
    bool done_ = false;
    std::thread thread_;
};

}  // namespace devsim
