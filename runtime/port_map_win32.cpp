#include "runtime/port_map.h"

#include <algorithm>

#include "runtime/os_win32.h"

// The serial ports of a Windows system, as the serial drivers list them in the registry: each
// value of HARDWARE\DEVICEMAP\SERIALCOMM is named by the kernel's device (\Device\Serial0,
// \Device\VCP0) and holds the port's COM name ("COM3"). Windows names its ports itself, so a port
// keeps that name and number here.

namespace rt::ports {
namespace {

constexpr const wchar_t *kSerialComm = L"HARDWARE\\DEVICEMAP\\SERIALCOMM";

char upperAscii(char c) { return static_cast<char>(c >= 'a' && c <= 'z' ? c - 32 : c); }

// The root and the path of a key named like "HKCU\Software\x" (the default: the system's list).
bool keyNamed(const std::string &source, HKEY &root, std::wstring &path) {
    if (source.empty() || source == kSystemPorts) {
        root = HKEY_LOCAL_MACHINE;
        path = kSerialComm;
        return true;
    }
    const size_t cut = source.find('\\');
    std::string head = source.substr(0, cut);
    for (char &c : head) c = upperAscii(c);
    if (head == "HKLM" || head == "HKEY_LOCAL_MACHINE") root = HKEY_LOCAL_MACHINE;
    else if (head == "HKCU" || head == "HKEY_CURRENT_USER") root = HKEY_CURRENT_USER;
    else return false;
    path = cut == std::string::npos ? std::wstring() : win32::widen(source.substr(cut + 1));
    return true;
}

}  // namespace

std::vector<PresentPort> scanSerialDevices(const std::string &source) {
    std::vector<PresentPort> found;
    HKEY root{};
    std::wstring path;
    if (!keyNamed(source, root, path)) return found;
    HKEY key{};
    if (RegOpenKeyExW(root, path.c_str(), 0, KEY_QUERY_VALUE, &key) != ERROR_SUCCESS) return found;
    // Value names are at most 16383 characters; the data of one is a short COM name.
    std::wstring name(16384, L'\0');
    for (DWORD index = 0;; ++index) {
        DWORD nameLength = static_cast<DWORD>(name.size());
        wchar_t data[256];
        DWORD dataBytes = sizeof data - sizeof(wchar_t);
        DWORD type = 0;
        const LSTATUS status = RegEnumValueW(key, index, name.data(), &nameLength, nullptr, &type,
                                             reinterpret_cast<BYTE *>(data), &dataBytes);
        if (status == ERROR_NO_MORE_ITEMS) break;
        if (status != ERROR_SUCCESS || type != REG_SZ) continue;  // too long for a port name, or not text
        // Registry text need not end in a terminator, or may carry one in its length.
        size_t length = dataBytes / sizeof(wchar_t);
        while (length > 0 && data[length - 1] == L'\0') --length;
        const std::string com = win32::narrow(data, length);
        PresentPort port;
        port.kernelName = com;
        port.devicePath = "\\\\.\\" + com;
        port.description = win32::narrow(name.data(), nameLength);
        if (const auto number = portNumberOf(com); number && comName(*number) == com) port.portNumber = *number;
        found.push_back(std::move(port));
    }
    RegCloseKey(key);
    return found;
}

void numberPorts(std::vector<PresentPort> &ports) {
    // A name that is not COM<n> (a driver may call its ports anything) cannot be asked for by
    // number; two values giving one name are one port, the name opens one device.
    std::erase_if(ports, [](const PresentPort &p) { return p.portNumber < 0; });
    std::stable_sort(ports.begin(), ports.end(),
                     [](const PresentPort &a, const PresentPort &b) { return a.portNumber < b.portNumber; });
    ports.erase(std::unique(ports.begin(), ports.end(),
                            [](const PresentPort &a, const PresentPort &b) { return a.portNumber == b.portNumber; }),
                ports.end());
}

std::optional<std::string> unmappedDevice(int portNumber, const std::string &) {
    // The device namespace reaches every COM port, COM10 and above included.
    if (portNumber < 0) return std::nullopt;
    return "\\\\.\\" + comName(portNumber);
}

std::string deviceNodeOf(const std::string &devicePath) { return devicePath; }

Presence devicePresence(const std::string &devicePath, const std::string &source) {
    const std::string prefix = "\\\\.\\";
    if (devicePath.rfind(prefix, 0) != 0)
        return GetFileAttributesW(win32::widen(devicePath).c_str()) != INVALID_FILE_ATTRIBUTES ? Presence::present
                                                                                            : Presence::absent;
    // \\.\NAME names a device of the system, not a file. A port the serial drivers list, or a name
    // the system can say what it stands for, is there; neither says that a port is missing: a
    // driver may list nothing, and Wine links its ports to its host's devices behind both lists'
    // back. Only opening such a port tells.
    const std::string name = devicePath.substr(prefix.size());
    const auto sameName = [&](const PresentPort &port) {
        return port.kernelName.size() == name.size() &&
               std::equal(name.begin(), name.end(), port.kernelName.begin(),
                          [](char a, char b) { return upperAscii(a) == upperAscii(b); });
    };
    const std::vector<PresentPort> listed = scanSerialDevices(source);
    if (std::any_of(listed.begin(), listed.end(), sameName)) return Presence::present;
    wchar_t target[1024];
    return QueryDosDeviceW(win32::widen(name).c_str(), target, 1024) != 0 ? Presence::present : Presence::unknown;
}

}  // namespace rt::ports
