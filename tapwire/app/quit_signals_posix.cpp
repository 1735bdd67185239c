/*
 * Delivers SIGINT, SIGTERM and SIGHUP to the Qt event loop through a self-pipe. The handler writes
 * the signal number as a byte, and a QSocketNotifier on the read end wakes the loop, which drains
 * the pipe and passes on only the last number. Because the pipe is non-blocking, the drain stops
 * when the pipe is empty and the handler never blocks on a full pipe. The destructor restores the
 * default handling before it removes the notifier and closes the pipe.
 */
#include "tapwire/app/quit_signals.h"

#include <fcntl.h>
#include <unistd.h>

#include <QSocketNotifier>
#include <cerrno>
#include <csignal>

namespace tapwire::app {

namespace {

// The handler only writes the signal's number to a pipe; the event loop reads it.
int gPipe[2] = {-1, -1};
constexpr int kSignals[] = {SIGINT, SIGTERM, SIGHUP};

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

class QuitSignalPipe : public QObject {
public:
    explicit QuitSignalPipe(std::function<void(int)> deliver)
        : notifier_(new QSocketNotifier(gPipe[0], QSocketNotifier::Read, this)) {
        connect(notifier_, &QSocketNotifier::activated, this, [deliver = std::move(deliver)] {
            unsigned char byte = 0;
            int last = 0;
            while (::read(gPipe[0], &byte, 1) == 1) last = byte;
            // last stays 0 only when the drain read nothing, so a wakeup with no byte delivers
            // nothing; bytes 2 then 15 deliver 15.
            if (last != 0) deliver(last);
        });
        handleWith(onQuitSignal, SA_RESTART);
    }
    ~QuitSignalPipe() override {
        handleWith(SIG_DFL, 0);
        delete notifier_;
        ::close(gPipe[0]);
        ::close(gPipe[1]);
        gPipe[0] = gPipe[1] = -1;
    }

private:
    QSocketNotifier *notifier_;
};

}  // namespace

std::unique_ptr<QObject> watchQuitRequests(std::function<void(int)> deliver) {
    // The pipe exists before QuitSignalPipe installs the handlers, so the first signal already has
    // somewhere to go.
    if (::pipe2(gPipe, O_CLOEXEC | O_NONBLOCK) != 0) {
        gPipe[0] = gPipe[1] = -1;
        return nullptr;
    }
    return std::make_unique<QuitSignalPipe>(std::move(deliver));
}

}  // namespace tapwire::app
