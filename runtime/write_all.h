// Writing a whole buffer to a file descriptor: a write may take only part of it, or be cut short
// by a signal, and a record or a settings file written half is worse than one not written.
#pragma once

#include <string_view>

namespace rt {

// Writes every byte, going on after a partial write and after EINTR. False on any other failure
// (errno tells which); what was written before it stays written.
bool writeAll(int fd, std::string_view bytes);

}  // namespace rt
