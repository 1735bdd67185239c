// RVSI readers: a text command ended by CR, answered by any number of lines, collected until the
// reader has been silent for the time limit; and the start of an image transfer handed to the
// serial layer's download. C++ face of SEND_RVSI, TALK_RVSI and READ_RVSI_DOWNLOAD_IMAGE; readRvsi
// is internal. The same exchange serves "MICROCODE" readers in the configuration entry points.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "qel_util/serial/line_framing.h"

namespace qel {

constexpr size_t kRvsiCommandMax = 100;
constexpr size_t kRvsiImageCommandMax = 20;
constexpr size_t kRvsiDownloadTextMax = 254;
constexpr int64_t kRvsiImagePauseMs = 3000;  // the reader needs this long before it sends

int16_t sendRvsi(int port, std::string_view command);
// Every complete line is collected (no repeat removal, no meaning); 0, 1 or 99 as READ_DATAMARS.
int16_t readRvsi(int port, std::string_view terminatorCodes, int32_t limit, bool reportTimeOut,
                 PendingText &pending, std::string &result);
int16_t talkRvsi(int port, std::string_view terminatorCodes, std::string_view command,
                 int32_t limit, PendingText &pending, std::string &result);
int16_t readRvsiDownloadImage(int port, std::string_view command, uint16_t selector,
                              std::string_view textA, std::string_view textB);

}  // namespace qel
