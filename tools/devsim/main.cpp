// qel-devsim: a simulated serial device on a pseudo-terminal, registered under a COM port name, for
// trying Tapwire and the library without hardware. Runs until Ctrl-C (or SIGTERM), or, when the
// readings come from standard input, until its end.
#include <poll.h>
#include <signal.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <sstream>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "tools/devsim/device.h"
#include "tools/devsim/mcv3_personality.h"
#include "tools/devsim/personalities.h"
#include "tools/devsim/rfid_personalities.h"
#include "tools/devsim/animal_id_personalities.h"
#include "tools/devsim/display_personalities.h"
#include "tools/devsim/hhp_personalities.h"
#include "tools/devsim/rvsi_personalities.h"

namespace {

constexpr const char *kUsage =
    "usage: qel-devsim line-scanner [--com COM3] [--ports-dir DIR] [--terminator 13&10]\n"
    "                               [--interval-ms 1000] [--baud 9600] [--chunk N] [--once] [READING...]\n"
    "\n"
    "Opens a pseudo-terminal, registers it as a COM port in the port-map folder and behaves as a\n"
    "line scanner: every reading goes out followed by the terminator. READING arguments are sent in\n"
    "turn, one per interval, over and over (once with --once); without them every line typed on\n"
    "standard input is sent as one reading, and end of input ends the program once the host has\n"
    "read them (or 3 seconds later). Ctrl-C or SIGTERM end it too; the port-map entry is removed on\n"
    "the way out.\n"
    "\n"
    "  --com NAME         COM port name to register (default COM1)\n"
    "  --ports-dir DIR    port-map folder (default $QEL_PORTS_DIR, else $XDG_CONFIG_HOME/qel/ports,\n"
    "                     else ~/.config/qel/ports)\n"
    "  --terminator CODES decimal byte codes joined by '&' (default 13&10, CR LF; 0 = none)\n"
    "  --interval-ms N    time from one reading to the next (default 1000)\n"
    "  --baud N           pace the bytes as a line at N baud would (default: no pacing)\n"
    "  --chunk N          send each line in pieces of N bytes (default: whole)\n"
    "  --once             send the READING arguments once, then stay attached until interrupted\n"
    "  --help             this text\n"
    "  --                 everything after it is a READING, even when it starts with '-'\n"
    "\n"
    "usage: qel-devsim dl920|rru9816 [--com COM3] [--ports-dir DIR] [--tag EPC[=ANSWER]]...\n"
    "                               [--inventory-error XX] [--chunk N] [--chunk-gap-ms N]\n"
    "                               [--before HEX] [--after HEX] [--bad-crc] [--silent]\n"
    "\n"
    "Behaves as a UHF RFID reader of the DL920 or RRU9816 family: answers each inventory frame\n"
    "with the tags given, and (rru9816) each read frame with the addressed tag's TID. Frames with a\n"
    "wrong CRC are reported and not answered. Runs until Ctrl-C or SIGTERM.\n"
    "\n"
    "  --tag EPC[=ANSWER] a tag in the field, EPC in hexadecimal; ANSWER is what a TID read gets:\n"
    "                     TID bytes in hexadecimal, fa, fb, err:XX (an error status), none (no\n"
    "                     answer); without it, fb. Repeat for more tags\n"
    "  --inventory-error XX  answer inventories with status XX (hexadecimal) and no tag data\n"
    "  --chunk N          send each reply in pieces of N bytes\n"
    "  --chunk-gap-ms N   idle time between two pieces (default 0)\n"
    "  --before HEX       stray bytes sent before each reply\n"
    "  --after HEX        stray bytes sent after each reply\n"
    "  --bad-crc          replies carry a wrong CRC\n"
    "  --silent           record frames, never answer\n"
    "\n"
    "usage: qel-devsim mcv3 [--com COM3] [--ports-dir DIR] [--serial TEXT] [--firmware TEXT]\n"
    "                       [--config-file FILE | --config-size N] [--stop-after N] [--header TEXT]\n"
    "                       [--answer-delay-ms N] [--baud N] [--chunk N] [--silent]\n"
    "\n"
    "Behaves as an MC V3 bar-code reader: answers the host commands \"||>GET ...\" (serial number,\n"
    "firmware version, trigger type, aiming light), takes \"||>SET ...\" and \"||>REBOOT\", and\n"
    "answers \"||>CONFIG.SEND\" with its configuration: a line with the byte count, then the bytes.\n"
    "Runs until Ctrl-C or SIGTERM.\n"
    "\n"
    "  --serial TEXT      serial number (default MC3-0012345)\n"
    "  --firmware TEXT    firmware version (default 3.4.1)\n"
    "  --config-file FILE the configuration sent, from this file\n"
    "  --config-size N    a generated configuration of N bytes (default 1500)\n"
    "  --stop-after N     send only N bytes of the configuration (the header still says all)\n"
    "  --header TEXT      announce TEXT as the byte count instead of the true size\n"
    "  --answer-delay-ms N  idle time before each answer (default 0)\n"
    "  --baud N           pace the answers as a line at N baud would (default: no pacing)\n"
    "  --chunk N          send each answer in pieces of N bytes\n"
    "  --silent           record commands, never answer\n"
    "\n"
    "usage: qel-devsim datamars|indala|rvsi|hhp|display [--com COM3] [--ports-dir DIR]\n"
    "                  [--answer COMMAND=LINE]... [--tag NUMBER13]... [--scanner ID[=ANSWER]]...\n"
    "\n"
    "Behaves as an animal-identification reader (datamars, indala), an RVSI reader, an HHP base\n"
    "station or a text display, and reports every command it receives. Runs until Ctrl-C.\n"
    "\n"
    "  --answer CMD=LINE  (datamars, indala, rvsi) answer CMD with LINE; repeat for more lines\n"
    "  --tag NUMBER13     (datamars, indala) a 13-digit tag, sent every second with its check digits\n"
    "  --scanner ID[=ANSWER]  (hhp) a joined scanner and its consult answer\n";

// The size of the configuration an mcv3 reader sends when it is not given one.
constexpr size_t kMcv3DefaultConfigSize = 1500;

// How long, at the end of standard input, we wait for the host to read the last readings.
constexpr std::chrono::seconds kLingerAtEnd{3};

struct UsageError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

enum class Model { LineScanner, Dl920, Rru9816, Mcv3, Command };

struct Options {
    Model model = Model::LineScanner;
    std::string comName = "COM1";
    std::string portsDir;
    devsim::LineScannerConfig scanner;
    devsim::RfidReaderConfig rfid;
    devsim::Mcv3Config mcv3;
    std::string commandModel;  // datamars, indala, rvsi, hhp, display
    std::vector<std::pair<std::string, std::string>> answers;
    std::vector<std::string> tags;
    std::vector<devsim::HhpScanner> scanners;
    bool help = false;
};

long long parseNumber(std::string_view option, std::string_view text, long long max) {
    long long value = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (text.empty() || ec != std::errc() || end != text.data() + text.size() || value < 0 || value > max)
        throw UsageError(std::string(option) + ": '" + std::string(text) + "' is not a number from 0 to " +
                         std::to_string(max));
    return value;
}

// "com3", "COM3" -> "COM3": the port map knows only these names.
std::string parseComName(std::string_view text) {
    const bool prefixed = text.size() > 3 && (text[0] == 'C' || text[0] == 'c') && (text[1] == 'O' || text[1] == 'o') &&
                          (text[2] == 'M' || text[2] == 'm');
    long long n = 0;
    if (prefixed) {
        std::string_view digits = text.substr(3);
        auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), n);
        if (ec == std::errc() && end == digits.data() + digits.size() && n >= 1 && n <= 65536)
            return "COM" + std::to_string(n);
    }
    throw UsageError("--com: '" + std::string(text) + "' is not a port name like COM3");
}

std::string readWholeFile(std::string_view option, const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw UsageError(std::string(option) + ": cannot read '" + path + "'");
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

// An option that takes a value, at args[i]: "--name=VALUE", or "--name VALUE" (the value is then
// the next argument, and i moves past it). `known` says which names take a value here.
std::pair<std::string_view, std::string_view> valueOption(const std::vector<std::string_view> &args, size_t &i,
                                                          bool known) {
    const std::string_view arg = args[i];
    const size_t eq = arg.find('=');
    const std::string_view name = arg.substr(0, eq);
    if (!known) throw UsageError("unknown option '" + std::string(arg) + "'");
    if (eq != std::string_view::npos) return {name, arg.substr(eq + 1)};
    if (i + 1 == args.size()) throw UsageError(std::string(name) + " needs a value");
    return {name, args[++i]};
}

// The name part of an option ("--baud" for "--baud=9600").
std::string_view optionName(std::string_view arg) { return arg.substr(0, arg.find('=')); }

// --com and --ports-dir, which every model takes; false for another option.
bool placeOption(Options &o, std::string_view name, std::string_view value) {
    if (name == "--com") {
        o.comName = parseComName(value);
    } else if (name == "--ports-dir") {
        if (value.empty()) throw UsageError("--ports-dir: empty folder name");
        o.portsDir = value;
    } else {
        return false;
    }
    return true;
}

// The options of the mcv3 model, after the model name.
void parseMcv3Args(Options &o, const std::vector<std::string_view> &args) {
    o.mcv3.configuration = devsim::mcv3SampleConfiguration(kMcv3DefaultConfigSize);
    for (size_t i = 1; i < args.size(); ++i) {
        std::string_view arg = args[i];
        if (arg == "--help" || arg == "-h") {
            o.help = true;
            return;
        }
        if (arg == "--silent") {
            o.mcv3.silent = true;
            continue;
        }
        const std::string_view n = optionName(arg);
        const auto [name, value] = valueOption(
            args, i,
            n == "--com" || n == "--ports-dir" || n == "--serial" || n == "--firmware" || n == "--config-file" ||
                n == "--config-size" || n == "--stop-after" || n == "--header" || n == "--answer-delay-ms" ||
                n == "--baud" || n == "--chunk");
        if (placeOption(o, name, value)) continue;
        if (name == "--serial") {
            o.mcv3.serialNumber = value;
        } else if (name == "--firmware") {
            o.mcv3.firmwareVersion = value;
        } else if (name == "--config-file") {
            o.mcv3.configuration = readWholeFile(name, std::string(value));
        } else if (name == "--config-size") {
            o.mcv3.configuration =
                devsim::mcv3SampleConfiguration(static_cast<size_t>(parseNumber(name, value, 100'000'000)));
        } else if (name == "--stop-after") {
            o.mcv3.configStopAfter = static_cast<size_t>(parseNumber(name, value, 100'000'000));
        } else if (name == "--header") {
            o.mcv3.configHeader = std::string(value);
        } else if (name == "--answer-delay-ms") {
            o.mcv3.answerDelay = std::chrono::milliseconds(parseNumber(name, value, 60 * 1000));
        } else if (name == "--baud") {
            o.mcv3.baud = static_cast<int>(parseNumber(name, value, 4'000'000));
        } else {
            o.mcv3.chunkSize = static_cast<size_t>(parseNumber(name, value, 1 << 20));
        }
    }
}

Options parseArgs(int argc, char **argv) {
    Options o;
    o.scanner.loop = true;
    std::vector<std::string_view> args(argv + 1, argv + argc);
    if (!args.empty() && (args[0] == "--help" || args[0] == "-h")) {
        o.help = true;
        return o;
    }
    if (args.empty()) throw UsageError("no device model given");
    if (args[0] == "dl920") {
        o.model = Model::Dl920;
    } else if (args[0] == "rru9816") {
        o.model = Model::Rru9816;
    } else if (args[0] == "datamars" || args[0] == "indala" || args[0] == "rvsi" ||
               args[0] == "hhp" || args[0] == "display") {
        o.model = Model::Command;
        o.commandModel = args[0];
        for (size_t i = 1; i < args.size(); ++i) {
            const std::string_view name = args[i];
            if (name == "--help" || name == "-h") {
                o.help = true;
                return o;
            }
            if (i + 1 == args.size()) throw UsageError(std::string(name) + " needs a value");
            const std::string value(args[++i]);
            const size_t eq = value.find('=');
            if (placeOption(o, name, value)) continue;
            if (name == "--answer" && eq != std::string::npos) {
                o.answers.emplace_back(value.substr(0, eq), value.substr(eq + 1));
            } else if (name == "--tag" && value.size() == 13) {
                o.tags.push_back(value);
            } else if (name == "--scanner" && value.substr(0, eq).size() == 4) {
                o.scanners.push_back({value.substr(0, eq), 1,
                                      eq == std::string::npos ? "" : value.substr(eq + 1)});
            } else {
                throw UsageError("bad option '" + std::string(name) + " " + value + "'");
            }
        }
        if (o.portsDir.empty()) o.portsDir = devsim::defaultPortsDir();
        return o;
    } else if (args[0] == "mcv3") {
        o.model = Model::Mcv3;
        parseMcv3Args(o, args);
        if (o.portsDir.empty()) o.portsDir = devsim::defaultPortsDir();
        return o;
    } else if (args[0] != "line-scanner") {
        throw UsageError("unknown device model '" + std::string(args[0]) + "'");
    }
    const bool rfid = o.model != Model::LineScanner;

    bool onlyReadings = false;
    for (size_t i = 1; i < args.size(); ++i) {
        std::string_view arg = args[i];
        if (onlyReadings || arg.empty() || arg[0] != '-' || arg == "-") {
            if (rfid) throw UsageError("unexpected argument '" + std::string(arg) + "' (tags are given with --tag)");
            o.scanner.readings.emplace_back(arg);
            continue;
        }
        if (arg == "--") {
            onlyReadings = true;
            continue;
        }
        if (arg == "--help" || arg == "-h") {
            o.help = true;
            return o;
        }
        if (arg == "--once" && !rfid) {
            o.scanner.loop = false;
            continue;
        }
        if (arg == "--bad-crc" && rfid) {
            o.rfid.badCrc = true;
            continue;
        }
        if (arg == "--silent" && rfid) {
            o.rfid.silent = true;
            continue;
        }
        const std::string_view n = optionName(arg);
        const auto [name, value] = valueOption(
            args, i,
            n == "--com" || n == "--ports-dir" || n == "--chunk" ||
                (!rfid && (n == "--terminator" || n == "--interval-ms" || n == "--baud")) ||
                (rfid && (n == "--tag" || n == "--inventory-error" || n == "--chunk-gap-ms" || n == "--before" ||
                          n == "--after")));
        if (placeOption(o, name, value)) continue;
        if (name == "--terminator") {
            auto bytes = devsim::parseTerminatorCodes(value);
            if (!bytes) throw UsageError("--terminator: '" + std::string(value) + "' is not a list of decimal codes like 13&10");
            o.scanner.terminator = *bytes;
        } else if (name == "--interval-ms") {
            o.scanner.interval = std::chrono::milliseconds(parseNumber(name, value, 24LL * 3600 * 1000));
        } else if (name == "--baud") {
            o.scanner.baud = static_cast<int>(parseNumber(name, value, 4'000'000));
        } else if (name == "--tag") {
            auto tag = devsim::parseRfidTag(value);
            if (!tag) throw UsageError("--tag: '" + std::string(value) + "' is not EPC[=TID|fa|fb|err:XX|none] in hexadecimal");
            o.rfid.tags.push_back(std::move(*tag));
        } else if (name == "--inventory-error") {
            auto code = devsim::bytesOfHex(value);
            if (!code || code->size() != 1) throw UsageError("--inventory-error: '" + std::string(value) + "' is not one hexadecimal byte");
            o.rfid.inventoryError = static_cast<uint8_t>((*code)[0]);
        } else if (name == "--chunk-gap-ms") {
            o.rfid.chunkGap = std::chrono::milliseconds(parseNumber(name, value, 60 * 1000));
        } else if (name == "--before" || name == "--after") {
            auto bytes = devsim::bytesOfHex(value);
            if (!bytes) throw UsageError(std::string(name) + ": '" + std::string(value) + "' is not hexadecimal bytes");
            (name == "--before" ? o.rfid.before : o.rfid.after) = std::move(*bytes);
        } else {
            const auto chunk = static_cast<size_t>(parseNumber(name, value, 1 << 20));
            o.scanner.chunkSize = chunk;
            o.rfid.chunkSize = chunk;
        }
    }
    if (o.portsDir.empty()) o.portsDir = devsim::defaultPortsDir();
    return o;
}

// Lines from several threads (scanner, host log, main) must not interleave, and each one is flushed
// so that a program reading our output through a pipe sees it at once.
std::mutex outMutex;
void say(const std::string &line) {
    std::lock_guard lock(outMutex);
    std::fputs(line.c_str(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

std::string hexBytes(std::string_view bytes) {
    static const char digits[] = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : bytes) {
        if (!out.empty()) out.push_back(' ');
        out.push_back(digits[c >> 4]);
        out.push_back(digits[c & 15]);
    }
    return out;
}

// Reports, on a thread of its own, what a device or a model has recorded since the last look, until
// it is destroyed (with one more look then, so nothing that arrived is left unreported). `wait`
// waits, within the bound, for more than `seen` records; `report` says those from `seen` on and
// returns how many there are now.
class RecordLog {
public:
    using Wait = std::function<bool(size_t seen, std::chrono::milliseconds bound)>;
    using Report = std::function<size_t(size_t seen)>;

    RecordLog(Wait wait, Report report)
        : wait_(std::move(wait)), report_(std::move(report)), thread_([this] { run(); }) {}
    ~RecordLog() {
        quit_ = true;
        thread_.join();
    }

private:
    void run() {
        size_t seen = 0;
        for (bool last = false; !last;) {
            last = quit_;
            if (wait_(seen, std::chrono::milliseconds(last ? 0 : 100))) seen = report_(seen);
        }
    }

    Wait wait_;
    Report report_;
    std::atomic<bool> quit_{false};
    std::thread thread_;
};

// The bytes the host sent to a device.
RecordLog hostLog(devsim::Device &device) {
    return RecordLog([&device](size_t seen, auto bound) { return device.waitReceived(seen + 1, bound); },
                     [&device](size_t seen) {
                         const std::string all = device.received();
                         say("host sent: " + hexBytes(std::string_view(all).substr(seen)));
                         return all.size();
                     });
}

// Each frame an RFID reader model received, and whether it was answered.
RecordLog frameLog(const devsim::RfidReader &reader) {
    return RecordLog([&reader](size_t seen, auto bound) { return reader.waitCommands(seen + 1, bound); },
                     [&reader](size_t seen) {
                         const std::vector<devsim::RfidCommand> commands = reader.commands();
                         for (; seen < commands.size(); ++seen)
                             say("host sent frame: " + hexBytes(commands[seen].frame) +
                                 (commands[seen].crcOk ? "" : " (wrong CRC, not answered)"));
                         return seen;
                     });
}

// Each command line an MC V3 reader model received.
RecordLog commandLog(const devsim::Mcv3Reader &reader) {
    return RecordLog([&reader](size_t seen, auto bound) { return reader.waitCommands(seen + 1, bound); },
                     [&reader](size_t seen) {
                         const std::vector<std::string> commands = reader.commands();
                         for (; seen < commands.size(); ++seen) say("host sent command: " + commands[seen]);
                         return seen;
                     });
}

void waitForSignal(int sigfd) {
    for (pollfd p{sigfd, POLLIN, 0}; ::poll(&p, 1, -1) < 0 && errno == EINTR;) {
    }
}

bool signalled(int sigfd) {
    pollfd p{sigfd, POLLIN, 0};
    return ::poll(&p, 1, 0) > 0;
}

std::string withoutCr(std::string line) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    return line;
}

// Sends each line typed on stdin as a reading until end of input (true) or a signal (false).
bool runFromStdin(devsim::LineScanner &scanner, devsim::Device &device, int sigfd) {
    std::string pending;
    pollfd fds[2] = {{sigfd, POLLIN, 0}, {STDIN_FILENO, POLLIN, 0}};
    for (;;) {
        if (::poll(fds, 2, -1) < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        if (fds[0].revents != 0) return false;
        char buf[4096];
        ssize_t n = ::read(STDIN_FILENO, buf, sizeof buf);
        if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
        if (n > 0) {
            pending.append(buf, static_cast<size_t>(n));
            for (size_t nl; (nl = pending.find('\n')) != std::string::npos;) {
                std::string line = withoutCr(pending.substr(0, nl));
                pending.erase(0, nl + 1);
                // An empty line is a key press, not a scan: a scanner never sends an empty reading.
                if (!line.empty()) scanner.sendReading(line);
            }
            continue;
        }
        // End of input (or an unreadable stdin): the last line may lack its newline.
        if (std::string line = withoutCr(pending); !line.empty()) scanner.sendReading(line);
        // Leaving hangs up the line, and a pty throws away what the host has not read yet: give
        // the host a moment to take the last readings (`printf '1\n2\n' | qel-devsim ...`).
        const auto deadline = std::chrono::steady_clock::now() + kLingerAtEnd;
        while (!device.waitHostRead(std::chrono::milliseconds(50)))
            if (signalled(sigfd) || std::chrono::steady_clock::now() >= deadline) break;
        return true;
    }
}

}  // namespace

int main(int argc, char **argv) {
    Options opts;
    try {
        opts = parseArgs(argc, argv);
    } catch (const UsageError &e) {
        std::fprintf(stderr, "qel-devsim: %s\nTry 'qel-devsim --help'.\n", e.what());
        return 2;
    }
    if (opts.help) {
        std::fputs(kUsage, stdout);
        return 0;
    }

    // Signals are taken through a descriptor by the main thread: blocked here, before any thread
    // exists, so that no other thread is picked to receive them.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGTERM);
    sigaddset(&stopSignals, SIGHUP);
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);
    const int sigfd = ::signalfd(-1, &stopSignals, SFD_CLOEXEC);
    if (sigfd < 0) {
        std::fprintf(stderr, "qel-devsim: signalfd: %s\n", std::strerror(errno));
        return 1;
    }
    // A closed stdout (a pipe whose reader went away) must not kill us before the entry is removed.
    ::signal(SIGPIPE, SIG_IGN);

    std::unique_ptr<devsim::Device> device;
    try {
        device = devsim::Device::open(opts.portsDir, opts.comName);
    } catch (const std::exception &e) {
        std::fprintf(stderr, "qel-devsim: %s\n", e.what());
        return 1;
    }

    if (opts.model == Model::Command) {
        std::unique_ptr<devsim::CommandDevice> model;
        devsim::AnimalIdReader *animal = nullptr;
        if (opts.commandModel == "datamars" || opts.commandModel == "indala") {
            devsim::AnimalIdConfig config;
            if (opts.commandModel == "indala") config.flavour = devsim::AnimalIdFlavour::Indala;
            for (const auto &[command, line] : opts.answers) config.answers[command].push_back(line);
            auto reader = std::make_unique<devsim::AnimalIdReader>(config);
            animal = reader.get();
            model = std::move(reader);
        } else if (opts.commandModel == "rvsi") {
            devsim::RvsiConfig config;
            for (const auto &[command, line] : opts.answers) config.answers[command].push_back(line);
            model = std::make_unique<devsim::RvsiReader>(config);
        } else if (opts.commandModel == "hhp") {
            model = std::make_unique<devsim::HhpBase>(devsim::HhpBaseConfig{.scanners = opts.scanners});
        } else {
            model = std::make_unique<devsim::DisplayTerminal>();
        }
        model->start(*device);
        say(std::string("qel-devsim: ") + model->name() + " on " + device->devicePath() +
            ", registered as " + device->comName() + " in " + device->portsDir());
        {
            const RecordLog hostLogging = hostLog(*device);
            pollfd p{sigfd, POLLIN, 0};
            // Tags go out once a second until a signal comes.
            while (::poll(&p, 1, opts.tags.empty() ? -1 : 1000) == 0 ||
                   (p.revents == 0 && errno == EINTR)) {
                if (animal != nullptr)
                    for (const std::string &tag : opts.tags) animal->presentTag(tag);
            }
            model->stop();
        }
        device.reset();
        ::close(sigfd);
        return 0;
    }

    if (opts.model == Model::Mcv3) {
        devsim::Mcv3Reader reader(opts.mcv3);
        reader.start(*device);
        say(std::string("qel-devsim: ") + reader.name() + " on " + device->devicePath() + ", registered as " +
            device->comName() + " in " + device->portsDir());
        {
            const RecordLog commandLogging = commandLog(reader);
            waitForSignal(sigfd);
            reader.stop();
        }
        device.reset();
        ::close(sigfd);
        return 0;
    }

    if (opts.model != Model::LineScanner) {
        std::unique_ptr<devsim::RfidReader> reader;
        if (opts.model == Model::Dl920)
            reader = std::make_unique<devsim::Dl920Reader>(opts.rfid);
        else
            reader = std::make_unique<devsim::Rru9816Reader>(opts.rfid);
        // Answering before the announcement: a host that waits for it may send at once.
        reader->start(*device);
        say(std::string("qel-devsim: ") + reader->name() + " on " + device->devicePath() + ", registered as " +
            device->comName() + " in " + device->portsDir());
        {
            const RecordLog frameLogging = frameLog(*reader);
            waitForSignal(sigfd);
            reader->stop();
        }
        device.reset();
        ::close(sigfd);
        return 0;
    }

    const bool fromStdin = opts.scanner.readings.empty();
    devsim::LineScanner scanner(opts.scanner);
    say(std::string("qel-devsim: ") + scanner.name() + " on " + device->devicePath() + ", registered as " +
        device->comName() + " in " + device->portsDir());
    {
        const RecordLog hostLogging = hostLog(*device);
        scanner.onReading([](const std::string &reading) { say("sent: " + reading); });
        scanner.start(*device);
        if (fromStdin) {
            runFromStdin(scanner, *device, sigfd);
        } else {
            waitForSignal(sigfd);
        }
        scanner.stop();
    }
    device.reset();  // removes the port-map entry
    ::close(sigfd);
    return 0;
}
