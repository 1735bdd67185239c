#include "runtime/port_map.h"

namespace rt::ports {

// COM ports are no files on Windows: only the port-map folder can be watched as a folder.
std::vector<std::string> watchFolders() { return {mapFolder()}; }

}  // namespace rt::ports
