// USB bar-code scanners seen as HID devices: the rules that do not depend on the system (which
// devices count as scanners, how a reading is cut out of an input report, the input report
// length from a report descriptor), and the device table behind the exports' int32_t handles.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qel::usb {

// The manufacturer name in the spaced upper-case form hosts compare with: the name's UTF-16
// bytes, every zero byte up to the last non-blank byte made a blank, upper-cased ("Symbol" gives
// "S Y M B O L"). At most 127 bytes.
std::string spacedManufacturer(std::string_view name);

// A scanner is a device whose spaced manufacturer holds "S Y M B O L" or "O E M".
bool isScanner(std::string_view spacedName);

// The reading in one input report (the report-ID byte first, as the host sees reports): for a
// Symbol scanner from after the first zero byte at or after byte 2 up to the next zero byte; for
// any other from after the first zero byte at or after byte 1 up to the next carriage return. A
// missing end runs to the end of the report; a missing start starts at byte 1 (bytes count from 0).
std::string readingOf(std::string_view report, std::string_view spacedName);

struct ReportLayout {
    int32_t inputLength = 0;  // bytes of the longest input report, its report-ID byte included
    bool numbered = false;    // the device puts a report ID before each report
};
// The input report length a report descriptor gives (main items "Input" summed per report ID,
// report size times report count, in bytes, plus the ID byte); nothing for a descriptor that
// cannot be read or has no input report.
std::optional<ReportLayout> parseReportDescriptor(std::string_view descriptor);

}  // namespace qel::usb
