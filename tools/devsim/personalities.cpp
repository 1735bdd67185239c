/*
 * Holds the terminator parser and two kinds of model: LineScanner sends its configured readings on
 * a thread of its own and takes further ones through sendReading(), and RespondingPersonality
 * hands each chunk the host sends to onBytes() through a responder set on the device. Both keep
 * the device pointer under mutex_, and start() does nothing while a device is set, until stop()
 * clears it.
 */
#include "tools/devsim/personalities.h"

#include <utility>

#include "runtime/texts.h"

namespace devsim {

// "13&10" gives CR LF; blanks around a piece are trimmed, empty pieces and codes whose low 8 bits
// are 0 are dropped, and any other character makes the whole text invalid.
std::optional<std::string> parseTerminatorCodes(std::string_view codes) {
    std::string bytes;
    for (;;) {
        const size_t amp = codes.find('&');
        const std::string_view piece = rt::trim(codes.substr(0, amp));
        for (char c : piece)
            if (c < '0' || c > '9') return std::nullopt;
        // numericValue saturates instead of overflowing, and only the low 8 bits count anyway.
        if (!piece.empty()) {
            const auto code = static_cast<unsigned char>(rt::numericValue(piece) & 0xFF);
            if (code != 0) bytes.push_back(static_cast<char>(code));
        }
        if (amp == std::string_view::npos) break;
        codes.remove_prefix(amp + 1);
    }
    return bytes;
}

LineScanner::LineScanner(LineScannerConfig config) : config_(std::move(config)) {}

LineScanner::~LineScanner() { stop(); }

void LineScanner::onReading(ReadingHook hook) {
    std::lock_guard lock(mutex_);
    hook_ = std::move(hook);
}

void LineScanner::start(Device &device) {
    std::lock_guard lock(mutex_);
    if (device_ != nullptr) return;
    device_ = &device;
    stopping_ = false;
    // With no readings no thread is started, and waitDone() is satisfied at once.
    done_ = config_.readings.empty();
    if (!done_) thread_ = std::thread([this] { run(); });
}

void LineScanner::stop() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_all();
    if (thread_.joinable()) thread_.join();
    std::lock_guard lock(mutex_);
    device_ = nullptr;
}

void LineScanner::sendReading(std::string_view reading) {
    Device *device;
    ReadingHook hook;
    {
        std::lock_guard lock(mutex_);
        device = device_;
        hook = hook_;
    }
    // Before start() or after stop() a reading is dropped and the hook is not called.
    if (device == nullptr) return;
    SendOptions opts;
    opts.baud = config_.baud;
    opts.chunkSize = config_.chunkSize;
    device->sendLine(reading, config_.terminator, opts);
    if (hook) hook(std::string(reading));
}

bool LineScanner::waitDone(std::chrono::milliseconds bound) {
    std::unique_lock lock(mutex_);
    return wake_.wait_for(lock, bound, [this] { return done_; });
}

void LineScanner::run() {
    std::unique_lock lock(mutex_);
    for (size_t i = 0;;) {
        if (stopping_) return;
        lock.unlock();
        sendReading(config_.readings[i]);
        lock.lock();
        // Without loop the last reading is not followed by an interval; within run(), done_ is set
        // only on this path and not when stop() ends the thread.
        if (++i == config_.readings.size()) {
            if (!config_.loop) break;
            i = 0;
        }
        // The interval is a wait that stop() cuts short, not a sleep.
        if (wake_.wait_for(lock, config_.interval, [this] { return stopping_; })) return;
    }
    done_ = true;
    wake_.notify_all();
}

void RespondingPersonality::start(Device &device) {
    std::lock_guard lock(mutex_);
    if (device_ != nullptr) return;
    device_ = &device;
    onStart();
    gate_ = std::make_shared<Gate>();
    gate_->model = this;
    // The responder holds the gate, not the model, so a chunk arriving after stop() finds the
    // model pointer null instead of reaching an object that may be gone.
    device.setResponder([gate = gate_](std::string_view chunk, Device &dev) {
        std::lock_guard open(gate->mutex);
        if (gate->model != nullptr) gate->model->onBytes(chunk, dev);
    });
}

void RespondingPersonality::stop() {
    std::shared_ptr<Gate> gate;
    {
        std::lock_guard lock(mutex_);
        if (device_ == nullptr) return;
        device_->setResponder({});
        device_ = nullptr;
        gate = std::move(gate_);
    }
    // Waits for a piece being handled right now, and turns away any later one.
    std::lock_guard close(gate->mutex);
    gate->model = nullptr;
}

}  // namespace devsim
