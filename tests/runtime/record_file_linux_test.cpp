#include "runtime/record_file.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <string>

#include "runtime/clock.h"

namespace {

// A record the device cannot take is a failure with the device's reason, not a record written.
TEST(RecordFile, WriteTheDeviceRefusesIsReportedWithItsReason) {
    const rt::Moment stamp{rt::dayNumber({2026, 3, 7}), 1};
    EXPECT_EQ(rt::appendRecord("/dev/full", "03/07/2026,00:00:00,lost\r\n", false, stamp), ENOSPC);
    EXPECT_EQ(rt::appendRecord("/nonexistent-folder/Log07.TXT", "x\r\n", false, stamp), ENOENT);
    EXPECT_FALSE(rt::modifiedDay("/nonexistent-folder/Log07.TXT").has_value());
}

}  // namespace
