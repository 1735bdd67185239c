/*
 * Lists the serial ports that are present under their COM names and builds the fifty-entry port
 * choice from that list. discoverPorts first walks the port-map folder, then (unless that folder
 * is exclusive) adds the present ports no map entry named, and sorts the result by name.
 * deviceLabel and buildPortChoices look ports up by that COM name. presentFirst only reorders
 * choices that buildPortChoices has already made.
 */
#include "tapwire/core/port_discovery.h"

#include <algorithm>
#include <filesystem>
#include <set>

#include "runtime/port_map.h"

namespace tapwire {
namespace fs = std::filesystem;

namespace {

// "/dev/ttyUSB0, FT232R USB UART (A10K5XYZ)": the node the name ends at (a by-id link says less
// to a person than the node the kernel named), then what the device calls itself.
std::string labelOf(const std::string &device, const rt::ports::PresentPort *known) {
    // Without a known device the label is just the node; a product name wins over the description,
    // and a serial is added only after a product.
    std::string text = rt::ports::deviceNodeOf(device);
    if (known == nullptr) return text;
    if (!known->product.empty()) {
        text += ", " + known->product;
        if (!known->serial.empty()) text += " (" + known->serial + ")";
    } else if (!known->description.empty()) {
        text += ", " + known->description;
    }
    return text;
}

}  // namespace

std::vector<PresentPort> discoverPorts(const std::string &sysfsRoot) {
    const std::vector<rt::ports::PresentPort> present = rt::ports::listPresent(sysfsRoot);
    auto find = [&](const std::string &device) -> const rt::ports::PresentPort * {
        const std::string real = rt::ports::deviceNodeOf(device);
        // Matching either the resolved node or the path as given lets a by-id link and the node it
        // leads to find the same entry.
        for (const auto &p : present)
            if (p.devicePath == real || p.devicePath == device) return &p;
        return nullptr;
    };

    std::vector<PresentPort> out;
    std::set<std::string> named;
    std::error_code ec;
    for (const auto &entry : fs::directory_iterator(rt::ports::mapFolder(), ec)) {
        const std::string name = entry.path().filename().string();
        const auto number = rt::ports::portNumberOf(name);
        // Only entries whose file name is exactly the COM name of the number it parses to count.
        if (!number || rt::ports::comName(*number) != name) continue;
        // Recorded before the presence check, so a mapped but absent name still keeps the second
        // loop from adding another port under it.
        named.insert(name);
        const auto device = rt::ports::resolve(*number, sysfsRoot);
        // A device not plugged in, or one only an open would find: the list never opens ports.
        if (!device || rt::ports::devicePresence(*device, sysfsRoot) != rt::ports::Presence::present) continue;
        const rt::ports::PresentPort *known = find(*device);
        out.push_back({name, *device, known ? known->description : std::string{}, labelOf(*device, known)});
    }
    if (!rt::ports::mapFolderIsExclusive()) {
        for (const rt::ports::PresentPort &port : present) {
            const std::string name = rt::ports::comName(port.portNumber);
            if (named.count(name)) continue;
            out.push_back({name, port.devicePath, port.description, labelOf(port.devicePath, &port)});
        }
    }
    // Plain string order: "COM10" sorts before "COM2".
    std::sort(out.begin(), out.end(),
              [](const PresentPort &a, const PresentPort &b) { return a.noPort < b.noPort; });
    return out;
}

std::string deviceLabel(const std::vector<PresentPort> &present, const std::string &com) {
    for (const PresentPort &p : present)
        if (p.noPort == com) return p.label;
    return {};
}

std::vector<PortChoice> buildPortChoices(const std::vector<PresentPort> &present) {
    std::vector<PortChoice> choices;
    choices.reserve(kPortChoices);
    for (int i = 1; i <= kPortChoices; ++i) {
        PortChoice c;
        c.affComm = "COM" + std::to_string(i);
        for (size_t k = 0; k < present.size(); ++k) {
            if (present[k].noPort == c.affComm) {
                // The index is into `present` as passed, so it is valid only with that same
                // vector; a choice with no match stays grey with -1.
                c.present = static_cast<int>(k);
                c.normalFg = c.selectedFg = kColorBlack;
                break;
            }
        }
        choices.push_back(c);
    }
    return choices;
}

std::vector<PortChoice> presentFirst(std::vector<PortChoice> choices) {
    // Stable, so each group keeps the COM1…COM50 order it came in.
    std::stable_partition(choices.begin(), choices.end(), [](const PortChoice &c) { return c.present >= 0; });
    return choices;
}

}  // namespace tapwire
