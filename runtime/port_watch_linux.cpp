#include "runtime/port_map.h"
#include "runtime/port_watch.h"

namespace rt::ports {

// Device nodes come and go in /dev; USB serial adapters also get a stable name under
// /dev/serial/by-id (a folder made with the first one).
std::vector<std::string> watchFolders() { return {"/dev", "/dev/serial/by-id", mapFolder()}; }

// The folders above tell everything: there is nothing to listen to.
struct PortArrivals::Listener {};
PortArrivals::PortArrivals(PortChange) {}
PortArrivals::~PortArrivals() = default;
bool PortArrivals::listening() const { return false; }

}  // namespace rt::ports
