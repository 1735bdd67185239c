// A manual-reset event: signalled from wake() until clear(), so WaitForMultipleObjects sees a wake
// that came before the wait began, and every waiter on it is released, not just one.
#include "runtime/waker.h"

#include <windows.h>

namespace rt {

namespace {
HANDLE asHandle(intptr_t h) { return reinterpret_cast<HANDLE>(h); }
}  // namespace

Waker::Waker() {
    HANDLE event = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
    handle_ = event ? reinterpret_cast<intptr_t>(event) : -1;
}

Waker::~Waker() {
    if (handle_ != -1) ::CloseHandle(asHandle(handle_));
}

void Waker::wake() {
    if (handle_ != -1) ::SetEvent(asHandle(handle_));
}

void Waker::clear() {
    if (handle_ != -1) ::ResetEvent(asHandle(handle_));
}

bool Waker::woken() const {
    return handle_ != -1 && ::WaitForSingleObject(asHandle(handle_), 0) == WAIT_OBJECT_0;
}

}  // namespace rt
