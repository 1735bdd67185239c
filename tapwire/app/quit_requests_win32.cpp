#include <windows.h>

#include <atomic>
#include <csignal>

#include "tapwire/app/quit_requests.h"

namespace tapwire::app {

namespace {

// The system calls the handler on a thread of its own. For the close box, log-off and shut-down
// it ends the process as soon as the handler returns (or after about five seconds): the handler
// waits there, bounded, until the program has closed down and given the requests back.
constexpr DWORD kCloseDownWaitMs = 4500;

std::function<void(int)> *gDeliver = nullptr;
HANDLE gClosedDown = nullptr;  // set once the program no longer watches: it has closed down

int signalOf(DWORD event) {
    switch (event) {
        case CTRL_C_EVENT: return SIGINT;
        case CTRL_BREAK_EVENT: return SIGBREAK;
        default: return SIGTERM;  // the close box, log-off, shut-down
    }
}

BOOL WINAPI onConsoleEvent(DWORD event) {
    if (!gDeliver) return FALSE;
    (*gDeliver)(signalOf(event));
    if (event != CTRL_C_EVENT && event != CTRL_BREAK_EVENT) WaitForSingleObject(gClosedDown, kCloseDownWaitMs);
    return TRUE;
}

}  // namespace

struct QuitRequests::System {
    std::function<void(int)> deliver;
};

QuitRequests::QuitRequests(std::function<void(int)> deliver) {
    auto system = std::make_unique<System>();
    system->deliver = std::move(deliver);
    gClosedDown = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    if (!gClosedDown) return;
    gDeliver = &system->deliver;
    // A program started in a process group of its own ignores Ctrl+C until it asks for it.
    SetConsoleCtrlHandler(nullptr, FALSE);
    if (!SetConsoleCtrlHandler(onConsoleEvent, TRUE)) {
        gDeliver = nullptr;
        CloseHandle(gClosedDown);
        gClosedDown = nullptr;
        return;
    }
    system_ = std::move(system);
}

QuitRequests::~QuitRequests() {
    if (!system_) return;
    SetConsoleCtrlHandler(onConsoleEvent, FALSE);
    gDeliver = nullptr;
    // A handler waiting for the close-down may go on (and the system then ends the process).
    SetEvent(gClosedDown);
}

}  // namespace tapwire::app
