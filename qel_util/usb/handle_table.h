// The table behind the int32_t handles the USB exports hand out (open devices, events and
// notifications), and the host's notification callback: the same on every system, around what
// each system keeps for a handle (Slot, in usb_hid_linux.cpp and usb_hid_win32.cpp).
//
// Every call may come from any thread, the notification threads included; the table's lock is
// held only while the table is read or changed, never while a slot's system handle is used or
// closed (a read under way must not keep another thread from closing its handle).
#pragma once

#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <utility>

#include "qel_util/usb/usb_hid_system.h"

namespace qel::usb {

enum class Kind { Device, Event, Notification };

// Slot: what a system keeps for one handle, with a `Kind kind` member; copied out to its users.
template <typename Slot>
class HandleTable {
public:
    // A new handle for the slot: never 0, never one that is still open.
    int32_t add(Slot slot) {
        std::lock_guard lock(mutex_);
        if (next_ == INT32_MAX) next_ = 1;  // after two thousand million handles, wrap past the live ones
        while (slots_.count(next_)) ++next_;
        const int32_t handle = next_++;
        slots_.emplace(handle, std::move(slot));
        return handle;
    }

    // The slot of a handle of that kind; nothing for any other number.
    std::optional<Slot> find(int32_t handle, Kind kind) const {
        std::lock_guard lock(mutex_);
        const auto it = slots_.find(handle);
        if (it == slots_.end() || it->second.kind != kind) return std::nullopt;
        return it->second;
    }

    // Takes the handle out of the table, its slot to the caller to close; nothing when it is not open.
    std::optional<Slot> take(int32_t handle) {
        std::lock_guard lock(mutex_);
        const auto it = slots_.find(handle);
        if (it == slots_.end()) return std::nullopt;
        Slot slot = std::move(it->second);
        slots_.erase(it);
        return slot;
    }

    void setNotify(Notify callback, void *context) {
        std::lock_guard lock(mutex_);
        notify_ = callback;
        context_ = context;
    }
    // The host's callback and its context, as one pair (a callback never goes with another's context).
    std::pair<Notify, void *> notify() const {
        std::lock_guard lock(mutex_);
        return {notify_, context_};
    }

private:
    mutable std::mutex mutex_;
    std::map<int32_t, Slot> slots_;
    int32_t next_ = 1;
    Notify notify_ = nullptr;
    void *context_ = nullptr;
};

}  // namespace qel::usb
