// The guard on Linux: a lock file held with flock() in the user's runtime directory.
#include "tapwire/app/instance_guard.h"

#include "runtime/file_lock.h"
#include "runtime/folders.h"
#include "runtime/texts.h"

namespace tapwire {

struct InstanceGuard::Hold {
    rt::FileLock lock;
};

void InstanceGuard::HoldRelease::operator()(Hold *hold) const { delete hold; }

std::string folderIdentity(std::string_view currentDirectory) {
    // Linux file systems tell "Shop" from "shop": the path is the folder, byte for byte.
    return std::string(rt::trimRight(currentDirectory));
}

std::string defaultLockDir() { return rt::userRuntimeFolder("tapwire"); }

InstanceGuard InstanceGuard::acquire(std::string_view name, const std::string &lockDir) {
    std::string path = lockDir + "/" + std::string(name) + ".lock";
    if (int err = rt::preparePrivateFolder(lockDir); err != 0) return {Status::Unavailable, {}, err, std::move(path)};

    rt::FileLock lock = rt::FileLock::tryLock(path);
    switch (lock.status()) {
        case rt::FileLock::Status::Held:
            return {Status::Held, HoldPtr(new Hold{std::move(lock)}), 0, std::move(path)};
        case rt::FileLock::Status::Busy: return {Status::InUse, {}, 0, std::move(path)};
        case rt::FileLock::Status::Failed: break;
    }
    return {Status::Unavailable, {}, lock.error(), std::move(path)};
}

}  // namespace tapwire
