#include "runtime/port_map.h"

namespace rt::ports {

// Device nodes come and go in /dev; USB serial adapters also get a stable name under
// /dev/serial/by-id (a folder made with the first one).
std::vector<std::string> watchFolders() { return {"/dev", "/dev/serial/by-id", mapFolder()}; }

}  // namespace rt::ports
