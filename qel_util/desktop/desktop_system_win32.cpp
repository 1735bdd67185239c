// The process list from a Toolhelp snapshot, and the host's addresses from Winsock (the host name
// and the resolver) and the IP Helper (the interfaces and the default route). Winsock and the IP
// Helper are loaded on the first call that needs them.
#include <winsock2.h>
#include <ws2tcpip.h>
#include <iphlpapi.h>
#include <windows.h>
#include <tlhelp32.h>

#include <climits>
#include <cstring>
#include <memory>

#include "qel_util/desktop/desktop_system.h"
#include "runtime/system_library_win32.h"
#include "runtime/utf16_win32.h"

namespace qel::dsys {

namespace {

struct Winsock {
    bool loaded = false;
    decltype(&::WSAStartup) startup = nullptr;
    decltype(&::WSACleanup) cleanup = nullptr;
    decltype(&::gethostname) hostName = nullptr;
    decltype(&::getaddrinfo) getAddrInfo = nullptr;
    decltype(&::freeaddrinfo) freeAddrInfo = nullptr;
};

const Winsock &winsock() {
    static const Winsock w = [] {
        Winsock l;
        const HMODULE lib = rt::syslib::loadSystem(L"ws2_32.dll");
        l.loaded = rt::syslib::bind(lib, l.startup, "WSAStartup") && rt::syslib::bind(lib, l.cleanup, "WSACleanup") &&
                   rt::syslib::bind(lib, l.hostName, "gethostname") && rt::syslib::bind(lib, l.getAddrInfo, "getaddrinfo") &&
                   rt::syslib::bind(lib, l.freeAddrInfo, "freeaddrinfo");
        return l;
    }();
    return w;
}

// Winsock for the length of one call: its start-up is counted, so the host's own use of it is
// left as it was.
class WinsockSession {
public:
    WinsockSession() : w_(winsock()) {
        WSADATA data{};
        started_ = w_.loaded && w_.startup(MAKEWORD(2, 2), &data) == 0;
    }
    ~WinsockSession() {
        if (started_) w_.cleanup();
    }
    WinsockSession(const WinsockSession &) = delete;
    WinsockSession &operator=(const WinsockSession &) = delete;
    explicit operator bool() const { return started_; }
    const Winsock &w() const { return w_; }

private:
    const Winsock &w_;
    bool started_ = false;
};

struct IpHelper {
    bool loaded = false;
    decltype(&::GetAdaptersAddresses) adapters = nullptr;
    decltype(&::GetIpForwardTable) forwardTable = nullptr;
};

const IpHelper &ipHelper() {
    static const IpHelper h = [] {
        IpHelper l;
        const HMODULE lib = rt::syslib::loadSystem(L"iphlpapi.dll");
        l.loaded = rt::syslib::bind(lib, l.adapters, "GetAdaptersAddresses") &&
                   rt::syslib::bind(lib, l.forwardTable, "GetIpForwardTable");
        return l;
    }();
    return h;
}

// The IPv4 adapters, in a buffer that GetAdaptersAddresses fills (it says how much it needs).
std::unique_ptr<char[]> adapterList(const IpHelper &h) {
    ULONG size = 16 * 1024;
    for (int attempt = 0; attempt < 4; ++attempt) {
        auto buffer = std::make_unique<char[]>(size);
        const ULONG flags = GAA_FLAG_SKIP_ANYCAST | GAA_FLAG_SKIP_MULTICAST | GAA_FLAG_SKIP_DNS_SERVER;
        const ULONG r =
            h.adapters(AF_INET, flags, nullptr, reinterpret_cast<IP_ADAPTER_ADDRESSES *>(buffer.get()), &size);
        if (r == ERROR_SUCCESS) return buffer;
        if (r != ERROR_BUFFER_OVERFLOW) return nullptr;
    }
    return nullptr;
}

// An IPv4 address in host byte order (ntohl is Winsock's, which must not be bound at load time).
uint32_t addressOf(const sockaddr_in &in) {
    const auto *b = reinterpret_cast<const unsigned char *>(&in.sin_addr);
    return uint32_t{b[0]} << 24 | uint32_t{b[1]} << 16 | uint32_t{b[2]} << 8 | uint32_t{b[3]};
}

const IP_ADAPTER_ADDRESSES *firstAdapter(const std::unique_ptr<char[]> &list) {
    return reinterpret_cast<const IP_ADAPTER_ADDRESSES *>(list.get());
}

std::optional<std::wstring> modulePath(HMODULE module) {
    std::wstring buf(MAX_PATH, L'\0');
    for (;;) {
        const DWORD n = ::GetModuleFileNameW(module, buf.data(), static_cast<DWORD>(buf.size()));
        if (n == 0) return std::nullopt;
        if (n < buf.size()) {
            buf.resize(n);
            return buf;
        }
        if (buf.size() >= 32768) return std::nullopt;  // the longest path Windows has
        buf.resize(buf.size() * 2);
    }
}

// The file that holds this code: qel_util.dll, or the program when it is linked in statically.
std::optional<std::wstring> ownModulePath() {
    HMODULE self = nullptr;
    if (!::GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                              reinterpret_cast<LPCWSTR>(&ownModulePath), &self))
        return std::nullopt;
    return modulePath(self);
}

// Paths name one file whatever their letter case (the file system's own rule, ordinal).
bool samePath(std::wstring_view a, std::wstring_view b) {
    return a.size() == b.size() && a.size() <= INT_MAX &&
           ::CompareStringOrdinal(a.data(), static_cast<int>(a.size()), b.data(), static_cast<int>(b.size()), TRUE) ==
               CSTR_EQUAL;
}

}  // namespace

std::string_view pathSeparators() { return "\\/"; }

std::optional<std::string> ownProgramPath() {
    const auto path = modulePath(nullptr);
    if (!path) return std::nullopt;
    return rt::utf8FromWide(*path);
}

std::optional<std::vector<desktop::ProcessProgram>> runningPrograms() {
    const HANDLE snapshot = ::CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
    if (snapshot == INVALID_HANDLE_VALUE) return std::nullopt;
    std::vector<desktop::ProcessProgram> out;
    PROCESSENTRY32W entry{};
    entry.dwSize = sizeof entry;
    for (BOOL more = ::Process32FirstW(snapshot, &entry); more; more = ::Process32NextW(snapshot, &entry)) {
        // The executable's file name; the rules take the part after a separator should a path come.
        const std::string name = rt::utf8FromWide(entry.szExeFile);
        if (!name.empty()) out.push_back({desktop::programFileName(name), false});
    }
    ::CloseHandle(snapshot);
    return out;
}

bool processUsesLibrary(int32_t pid) {
    if (pid <= 0) return false;
    const auto own = ownModulePath();
    if (!own) return false;
    HANDLE snapshot;
    // A snapshot of modules can fail while the process is starting or its list changes: try again.
    int attempts = 0;
    do snapshot = ::CreateToolhelp32Snapshot(TH32CS_SNAPMODULE | TH32CS_SNAPMODULE32, static_cast<DWORD>(pid));
    while (snapshot == INVALID_HANDLE_VALUE && ::GetLastError() == ERROR_BAD_LENGTH && ++attempts < 5);
    if (snapshot == INVALID_HANDLE_VALUE) return false;
    bool found = false;
    MODULEENTRY32W entry{};
    entry.dwSize = sizeof entry;
    for (BOOL more = ::Module32FirstW(snapshot, &entry); more && !found; more = ::Module32NextW(snapshot, &entry))
        found = samePath(entry.szExePath, *own);
    ::CloseHandle(snapshot);
    return found;
}

std::optional<std::string> hostName() {
    WinsockSession ws;
    if (!ws) return std::nullopt;
    char buf[256] = {};
    if (ws.w().hostName(buf, static_cast<int>(sizeof buf - 1)) != 0) return std::nullopt;
    return std::string(buf);  // DNS names are ASCII; it goes back to the resolver as it came
}

std::vector<uint32_t> resolveIPv4(const std::string &name) {
    std::vector<uint32_t> out;
    WinsockSession ws;
    if (!ws) return out;
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;  // one answer per address, not one per socket type
    addrinfo *list = nullptr;
    if (ws.w().getAddrInfo(name.c_str(), nullptr, &hints, &list) != 0) return out;
    for (const addrinfo *a = list; a; a = a->ai_next) {
        if (a->ai_family != AF_INET || !a->ai_addr) continue;
        sockaddr_in in{};
        std::memcpy(&in, a->ai_addr, sizeof in);
        out.push_back(addressOf(in));
    }
    ws.w().freeAddrInfo(list);
    return out;
}

std::vector<desktop::Interface> interfaces() {
    std::vector<desktop::Interface> out;
    const IpHelper &h = ipHelper();
    if (!h.loaded) return out;
    const auto list = adapterList(h);
    for (const IP_ADAPTER_ADDRESSES *a = list ? firstAdapter(list) : nullptr; a; a = a->Next) {
        for (const IP_ADAPTER_UNICAST_ADDRESS *u = a->FirstUnicastAddress; u; u = u->Next) {
            const SOCKADDR *sa = u->Address.lpSockaddr;
            if (!sa || sa->sa_family != AF_INET) continue;
            sockaddr_in in{};
            std::memcpy(&in, sa, sizeof in);
            out.push_back({a->AdapterName ? a->AdapterName : "", addressOf(in),
                           a->OperStatus == IfOperStatusUp, a->IfType == IF_TYPE_SOFTWARE_LOOPBACK});
        }
    }
    return out;
}

std::string defaultRouteInterface() {
    const IpHelper &h = ipHelper();
    if (!h.loaded) return {};
    ULONG size = 0;
    if (h.forwardTable(nullptr, &size, FALSE) != ERROR_INSUFFICIENT_BUFFER || size == 0) return {};
    auto buffer = std::make_unique<char[]>(size);
    auto *table = reinterpret_cast<MIB_IPFORWARDTABLE *>(buffer.get());
    if (h.forwardTable(table, &size, FALSE) != NO_ERROR) return {};
    // The default routes (destination and mask 0); the one of least metric is the one taken.
    const MIB_IPFORWARDROW *best = nullptr;
    for (DWORD i = 0; i < table->dwNumEntries; ++i) {
        const MIB_IPFORWARDROW &row = table->table[i];
        if (row.dwForwardDest == 0 && row.dwForwardMask == 0 &&
            (!best || row.dwForwardMetric1 < best->dwForwardMetric1))
            best = &row;
    }
    if (!best) return {};
    const auto list = adapterList(h);
    for (const IP_ADAPTER_ADDRESSES *a = list ? firstAdapter(list) : nullptr; a; a = a->Next)
        if (a->IfIndex == best->dwForwardIfIndex) return a->AdapterName ? a->AdapterName : "";
    return {};
}

}  // namespace qel::dsys
