// The process list from /proc and the host's addresses from the resolver and getifaddrs.
#include <arpa/inet.h>
#include <dirent.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cctype>
#include <cstdlib>
#include <cstring>
#include <climits>
#include <fstream>
#include <iterator>
#include <memory>
#include <sstream>

#include "qel_util/desktop/desktop_system.h"

namespace qel::dsys {

namespace {

std::optional<std::string> readLink(const std::string &path) {
    // readlink writes no terminator, so the buffer is cut to the n bytes it returned.
    std::string buf(PATH_MAX, '\0');
    const ssize_t n = ::readlink(path.c_str(), buf.data(), buf.size());
    // An error (-1) or an empty target gives nothing.
    if (n <= 0) return std::nullopt;
    buf.resize(static_cast<size_t>(n));
    return buf;
}

std::optional<std::string> readSmallFile(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    // Reading to the end, not by reported size, suits /proc files, which report a size of 0.
    std::string s((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // Only a read error rejects the file; reaching the end sets eof and fail but not bad.
    if (in.bad()) return std::nullopt;
    return s;
}

// A process of another user hides its exe link; its command line and short name stay readable.
std::optional<desktop::ProcessProgram> programOf(const std::string &pid) {
    const std::string dir = "/proc/" + pid;
    // The exe link is tried first because it names the running file; programFileName drops a "
    // (deleted)" suffix.
    if (const auto exe = readLink(dir + "/exe")) return desktop::ProcessProgram{desktop::programFileName(*exe), false};
    if (const auto cmdline = readSmallFile(dir + "/cmdline"); cmdline && !cmdline->empty()) {
        // argv0 is the text before the first NUL; a cmdline without any NUL is taken whole.
        const std::string argv0 = cmdline->substr(0, cmdline->find('\0'));
        if (!argv0.empty()) return desktop::ProcessProgram{desktop::programFileName(argv0), false};
    }
    if (auto comm = readSmallFile(dir + "/comm")) {
        while (!comm->empty() && comm->back() == '\n') comm->pop_back();
        // Only this source is marked short, so countCopies compares it with the first 15 bytes of
        // the name.
        if (!comm->empty()) return desktop::ProcessProgram{*comm, true};
    }
    return std::nullopt;  // gone meanwhile, or a kernel thread
}

}  // namespace

std::string_view pathSeparators() { return "/"; }

std::optional<std::string> ownProgramPath() { return readLink("/proc/self/exe"); }

std::optional<std::vector<desktop::ProcessProgram>> runningPrograms() {
    DIR *d = ::opendir("/proc");
    if (!d) return std::nullopt;
    std::vector<desktop::ProcessProgram> out;
    while (const dirent *e = ::readdir(d)) {
        const std::string name = e->d_name;
        // Only all-digit entries are processes; ".", "self" and the other /proc files are skipped.
        if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos) continue;
        // A process that exited between listing and reading gives nothing and is left out.
        if (auto p = programOf(name)) out.push_back(std::move(*p));
    }
    ::closedir(d);
    return out;
}

bool processUsesLibrary(int32_t pid) {
    // Zero or negative pids are refused before any path is built.
    if (pid <= 0) return false;
    std::ifstream maps("/proc/" + std::to_string(pid) + "/maps");
    std::string line;
    while (std::getline(maps, line))
        if (line.find("/libqel_util.so") != std::string::npos) return true;
    return false;
}

std::optional<std::string> hostName() {
    char buf[HOST_NAME_MAX + 1] = {};
    // The buffer is zeroed and gethostname gets one byte less than its size, so the text stays
    // terminated even when the name is cut.
    if (::gethostname(buf, sizeof buf - 1) != 0) return std::nullopt;
    return std::string(buf);
}

std::vector<uint32_t> resolveIPv4(const std::string &name) {
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;  // one answer per address, not one per socket type
    addrinfo *list = nullptr;
    std::vector<uint32_t> out;
    if (::getaddrinfo(name.c_str(), nullptr, &hints, &list) != 0) return out;
    for (const addrinfo *a = list; a; a = a->ai_next) {
        // Entries that are not IPv4 or have no address are skipped, even though the hints asked
        // for IPv4 only.
        if (a->ai_family != AF_INET || !a->ai_addr) continue;
        sockaddr_in in{};
        std::memcpy(&in, a->ai_addr, sizeof in);
        // ntohl turns the network-order address into host order, the form chooseAddress and dotted
        // expect.
        out.push_back(ntohl(in.sin_addr.s_addr));
    }
    ::freeaddrinfo(list);
    return out;
}

std::vector<desktop::Interface> interfaces() {
    std::vector<desktop::Interface> out;
    ifaddrs *list = nullptr;
    if (::getifaddrs(&list) != 0) return out;
    for (const ifaddrs *i = list; i; i = i->ifa_next) {
        // Entries without an address, or with a non-IPv4 one, are skipped; an interface with
        // several IPv4 addresses appears once for each.
        if (!i->ifa_addr || i->ifa_addr->sa_family != AF_INET) continue;
        sockaddr_in in{};
        std::memcpy(&in, i->ifa_addr, sizeof in);
        out.push_back({i->ifa_name ? i->ifa_name : "", ntohl(in.sin_addr.s_addr), (i->ifa_flags & IFF_UP) != 0,
                       (i->ifa_flags & IFF_LOOPBACK) != 0});
    }
    ::freeifaddrs(list);
    return out;
}

std::string defaultRouteInterface() {
    const auto table = readSmallFile("/proc/net/route");
    if (!table) return {};
    std::istringstream lines(*table);
    std::string line;
    std::getline(lines, line);  // the heading
    while (std::getline(lines, line)) {
        std::istringstream fields(line);
        std::string iface, destination, gateway, flags, refcnt, use, metric, mask;
        // Lines with fewer than eight fields are skipped.
        if (!(fields >> iface >> destination >> gateway >> flags >> refcnt >> use >> metric >> mask)) continue;
        // The flags field is hexadecimal: "0003" gives 3, and 3 & 1 passes the up test.
        const unsigned long f = std::strtoul(flags.c_str(), nullptr, 16);
        // A zero destination with a zero mask is the default route; the first up one in file order
        // wins.
        if (destination == "00000000" && mask == "00000000" && (f & 1UL /* RTF_UP */)) return iface;
    }
    return {};
}

}  // namespace qel::dsys
