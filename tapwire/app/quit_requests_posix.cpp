/*
 * Turns SIGINT, SIGTERM and SIGHUP into calls of deliver on a reader thread through the self-pipe
 * gPipe. The handler writes one byte holding the signal number, and the thread blocks on read and
 * calls deliver for each byte. The constructor makes the pipe and starts the thread before it
 * installs the handlers. The destructor restores the default handling, then writes kStopWatching
 * to wake the thread, joins it and closes the pipe.
 */
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <thread>

#include "tapwire/app/quit_requests.h"

namespace tapwire::app {

namespace {

// The handler only writes the signal's number to a pipe; a thread of ours reads it and delivers.
int gPipe[2] = {-1, -1};
constexpr int kSignals[] = {SIGINT, SIGTERM, SIGHUP};
// No signal has the number 0, so this byte can only mean the destructor's stop.
constexpr unsigned char kStopWatching = 0;

extern "C" void onQuitSignal(int signal) {
    const int saved = errno;
    const unsigned char byte = static_cast<unsigned char>(signal);
    [[maybe_unused]] ssize_t n = ::write(gPipe[1], &byte, 1);  // a full pipe already says "quit"
    errno = saved;
}

void handleWith(void (*handler)(int), int flags) {
    struct sigaction sa = {};
    sa.sa_handler = handler;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = flags;
    for (int s : kSignals) ::sigaction(s, &sa, nullptr);
}

}  // namespace

struct QuitRequests::System {
    std::thread reader;
};

QuitRequests::QuitRequests(std::function<void(int)> deliver) {
    if (::pipe2(gPipe, O_CLOEXEC) != 0) {
        gPipe[0] = gPipe[1] = -1;
        return;
    }
    system_ = std::make_unique<System>();
    system_->reader = std::thread([deliver = std::move(deliver)] {
        for (;;) {
            unsigned char byte = 0;
            const ssize_t n = ::read(gPipe[0], &byte, 1);
            if (n < 0 && errno == EINTR) continue;
            // End of file, or an error other than EINTR, also ends the thread, just like the stop
            // byte.
            if (n != 1 || byte == kStopWatching) return;
            deliver(byte);
        }
    });
    handleWith(onQuitSignal, SA_RESTART);
}

QuitRequests::~QuitRequests() {
    if (!system_) return;
    handleWith(SIG_DFL, 0);
    const unsigned char stop = kStopWatching;
    [[maybe_unused]] ssize_t n = ::write(gPipe[1], &stop, 1);
    system_->reader.join();
    ::close(gPipe[0]);
    ::close(gPipe[1]);
    gPipe[0] = gPipe[1] = -1;
}

}  // namespace tapwire::app
