// DataMars and Indala animal-identification readers: tag numbers with check digits and command
// answers as text lines. C++ face of READ_/SEND_/TALK_DATAMARS and READ_/SEND_/TALK_INDALA
// (qel/readers.h says what each status means). The line grammars are in animal_id_lines.h.
//
// Calls run on the caller's thread; calls for one port must not overlap, since they share the
// caller's pending text, which is the only thing kept from one call to the next.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "qel_util/serial/line_framing.h"

namespace qel {

// Time limits the dispatcher and the configuration entry points give, in hundredths.
constexpr int32_t kAnimalIdInitLimitDataMars = 25;
constexpr int32_t kAnimalIdInitLimitIndala = 100;
constexpr int32_t kAnimalIdConsultLimit = 50;
// Longest command sent by a TALK_ call, after blanks are trimmed at both ends.
constexpr size_t kAnimalIdCommandMax = 50;

int16_t readDataMars(int port, std::string_view terminatorCodes, int32_t limit, bool reportTimeOut,
                     PendingText &pending, std::string &result);
int16_t sendDataMars(int port, std::string_view command);
int16_t talkDataMars(int port, std::string_view terminatorCodes, std::string_view command,
                     int32_t limit, bool reportTimeOut, PendingText &pending, std::string &result);

int16_t readIndala(int port, std::string_view terminatorCodes, int32_t limit, bool reportTimeOut,
                   PendingText &pending, std::string &result);
int16_t sendIndala(int port, std::string_view command);
int16_t talkIndala(int port, std::string_view terminatorCodes, std::string_view command,
                   int32_t limit, bool reportTimeOut, PendingText &pending, std::string &result);

}  // namespace qel
