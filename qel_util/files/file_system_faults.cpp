/*
 * Keeps the planted faults as process-wide state set by the testing functions and read by each
 * system's file layer: an atomic byte budget for copies, and, under a mutex, the one folder whose
 * listing fails.
 */
#include "qel_util/files/file_system_faults.h"

#include <algorithm>
#include <atomic>
#include <mutex>

#include "qel_util/files/file_system.h"

namespace qel::fsys {
namespace {

// Negative means no limit; 0 means every write is refused, since writable then answers 0.
std::atomic<int64_t> gWriteLimit{-1};
std::mutex gFailingMutex;
std::string gFailingFolder;

}  // namespace

namespace faults {

bool listingFails(const std::string &folder) {
    std::lock_guard lock(gFailingMutex);
    return !gFailingFolder.empty() && folder == gFailingFolder;
}

bool writesLimited() { return gWriteLimit.load() >= 0; }

uint64_t writable(uint64_t wanted) {
    const int64_t limit = gWriteLimit.load();
    return limit < 0 ? wanted : std::min(wanted, static_cast<uint64_t>(limit));
}

void wrote(uint64_t bytes) {
    if (gWriteLimit.load() > 0) gWriteLimit.fetch_sub(static_cast<int64_t>(bytes));
}

}  // namespace faults

namespace testing {
void failWritesAfter(int64_t bytes) { gWriteLimit = bytes; }
void failListingOf(const std::string &folder) {
    std::lock_guard lock(gFailingMutex);
    gFailingFolder = folder;
}
}  // namespace testing

}  // namespace qel::fsys
