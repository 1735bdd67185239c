// A waker: one thread waits on ports (or anything the system can wait on) and another ends that
// wait at once, by waking it. A wake is kept until clear(), so a wake that comes before the wait
// begins is not lost.
#pragma once

#include <cstdint>

namespace rt {

class Waker {
public:
    Waker();
    ~Waker();
    Waker(const Waker &) = delete;
    Waker &operator=(const Waker &) = delete;

    // Any thread; never blocks. Waking a woken waker changes nothing.
    void wake();
    // Back to not woken; a wake after this is seen by the next wait.
    void clear();
    // Whether it was woken since the last clear().
    bool woken() const;
    // What a wait of the system waits on (a descriptor readable while woken, on POSIX systems);
    // -1 when the system gave none (the waker then only records wakes, and waits on it time out).
    intptr_t handle() const { return handle_; }

private:
    intptr_t handle_ = -1;
};

}  // namespace rt
