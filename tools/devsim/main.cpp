// qel-devsim: a simulated serial device on a pseudo-terminal, registered under a COM port name, for
// trying Tapwire and the library without hardware. Runs until Ctrl-C (or SIGTERM), or, when the
// readings come from standard input, until its end. The command line is read in command_line.cpp.
#include <poll.h>
#include <signal.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <atomic>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "tools/devsim/animal_id_personalities.h"
#include "tools/devsim/command_line.h"
#include "tools/devsim/device.h"
#include "tools/devsim/display_personalities.h"
#include "tools/devsim/hhp_personalities.h"
#include "tools/devsim/hid_machine.h"
#include "tools/devsim/mcv3_personality.h"
#include "tools/devsim/personalities.h"
#include "tools/devsim/rfid_personalities.h"
#include "tools/devsim/rvsi_personalities.h"

namespace {

namespace cli = devsim::cli;

// How long, at the end of standard input, we wait for the host to read the last readings.
constexpr std::chrono::seconds kLingerAtEnd{3};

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
    for (const char ch : bytes) {
        const auto c = static_cast<unsigned char>(ch);
        if (!out.empty()) out.push_back(' ');
        out.push_back(digits[c >> 4]);
        out.push_back(digits[c & 15]);
    }
    return out;
}

// What a device or a model has recorded: `wait` waits, within the bound, for more than `seen`
// records; `report` says those from `seen` on and returns how many there are now.
struct Watch {
    std::function<bool(size_t seen, std::chrono::milliseconds bound)> wait;
    std::function<size_t(size_t seen)> report;
};

// Reports, on a thread of its own, what a watch sees since the last look, until it is destroyed
// (with one more look then, so nothing that arrived is left unreported).
class RecordLog {
public:
    explicit RecordLog(Watch watch) : watch_(std::move(watch)), thread_([this] { run(); }) {}
    ~RecordLog() {
        quit_ = true;
        thread_.join();
    }

private:
    void run() {
        size_t seen = 0;
        for (bool last = false; !last;) {
            last = quit_;
            if (watch_.wait(seen, std::chrono::milliseconds(last ? 0 : 100))) seen = watch_.report(seen);
        }
    }

    Watch watch_;
    std::atomic<bool> quit_{false};
    std::thread thread_;
};

// The bytes the host sent to a device.
Watch hostBytes(devsim::Device &device) {
    return {[&device](size_t seen, auto bound) { return device.waitReceived(seen + 1, bound); },
            [&device](size_t seen) {
                const std::string all = device.received();
                say("host sent: " + hexBytes(std::string_view(all).substr(seen)));
                return all.size();
            }};
}

// Each frame an RFID reader model received, and whether it was answered.
Watch framesOf(const devsim::RfidReader &reader) {
    return {[&reader](size_t seen, auto bound) { return reader.waitCommands(seen + 1, bound); },
            [&reader](size_t seen) {
                const std::vector<devsim::RfidCommand> commands = reader.commands();
                for (; seen < commands.size(); ++seen)
                    say("host sent frame: " + hexBytes(commands[seen].frame) +
                        (commands[seen].crcOk ? "" : " (wrong CRC, not answered)"));
                return seen;
            }};
}

// Each command line an MC V3 reader model received.
Watch commandsOf(const devsim::Mcv3Reader &reader) {
    return {[&reader](size_t seen, auto bound) { return reader.waitCommands(seen + 1, bound); },
            [&reader](size_t seen) {
                const std::vector<std::string> commands = reader.commands();
                for (; seen < commands.size(); ++seen) say("host sent command: " + commands[seen]);
                return seen;
            }};
}

// The model the command line asked for, and what the run loop does with it.
struct Session {
    std::unique_ptr<devsim::Personality> model;
    Watch watch;                           // reported while the model runs
    bool speaksFirst = false;              // sends unasked from start(): started after the announcement
    devsim::LineScanner *typed = nullptr;  // takes its readings from standard input
    std::function<void()> everySecond;     // unasked sending once a second (an animal tag), or empty
};

Session session(const cli::Settings &s, devsim::Device &device) {
    Session run;
    run.watch = hostBytes(device);
    switch (s.model) {
    case cli::Model::LineScanner: {
        auto scanner = std::make_unique<devsim::LineScanner>(s.scanner);
        scanner->onReading([](const std::string &reading) { say("sent: " + reading); });
        if (s.scanner.readings.empty()) run.typed = scanner.get();
        run.speaksFirst = true;
        run.model = std::move(scanner);
        break;
    }
    case cli::Model::Dl920:
    case cli::Model::Rru9816: {
        std::unique_ptr<devsim::RfidReader> reader;
        if (s.model == cli::Model::Dl920)
            reader = std::make_unique<devsim::Dl920Reader>(s.rfid);
        else
            reader = std::make_unique<devsim::Rru9816Reader>(s.rfid);
        run.watch = framesOf(*reader);
        run.model = std::move(reader);
        break;
    }
    case cli::Model::Mcv3: {
        auto reader = std::make_unique<devsim::Mcv3Reader>(s.mcv3);
        run.watch = commandsOf(*reader);
        run.model = std::move(reader);
        break;
    }
    case cli::Model::DataMars:
    case cli::Model::Indala: {
        devsim::AnimalIdConfig config = s.animal;
        if (s.model == cli::Model::Indala) config.flavour = devsim::AnimalIdFlavour::Indala;
        auto reader = std::make_unique<devsim::AnimalIdReader>(config);
        if (!s.tags.empty())
            run.everySecond = [reader = reader.get(), tags = s.tags] {
                for (const std::string &tag : tags) reader->presentTag(tag);
            };
        run.model = std::move(reader);
        break;
    }
    case cli::Model::Rvsi:
        run.model = std::make_unique<devsim::RvsiReader>(s.rvsi);
        break;
    case cli::Model::Hhp:
        run.model = std::make_unique<devsim::HhpBase>(s.hhp);
        break;
    case cli::Model::Display:
        run.model = std::make_unique<devsim::DisplayTerminal>();
        break;
    }
    return run;
}

bool signalled(int sigfd) {
    pollfd p{sigfd, POLLIN, 0};
    return ::poll(&p, 1, 0) > 0;
}

// How a run of the model ended.
enum class Ending { Stop, Unplug };

// Takes the signal that is waiting: SIGUSR1 pulls the device out (or plugs it back in), every other
// one stops us.
Ending takeSignal(int sigfd) {
    signalfd_siginfo info{};
    if (::read(sigfd, &info, sizeof info) != static_cast<ssize_t>(sizeof info)) return Ending::Stop;
    return info.ssi_signo == SIGUSR1 ? Ending::Unplug : Ending::Stop;
}

std::string withoutCr(std::string line) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    return line;
}

// Sends each line typed on standard input as a reading; `pending` keeps a line not ended yet. False
// at end of input (or an unreadable stdin), after sending the last line even without its newline.
bool takeTyped(devsim::LineScanner &scanner, std::string &pending) {
    char buf[4096];
    const ssize_t n = ::read(STDIN_FILENO, buf, sizeof buf);
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) return true;
    if (n > 0) {
        pending.append(buf, static_cast<size_t>(n));
        for (size_t nl; (nl = pending.find('\n')) != std::string::npos;) {
            std::string line = withoutCr(pending.substr(0, nl));
            pending.erase(0, nl + 1);
            // An empty line is a key press, not a scan: a scanner never sends an empty reading.
            if (!line.empty()) scanner.sendReading(line);
        }
        return true;
    }
    if (std::string line = withoutCr(pending); !line.empty()) scanner.sendReading(line);
    return false;
}

// Runs the model until a signal or, when the readings are typed, the end of standard input.
Ending runUntilSignalled(const Session &run, devsim::Device &device, int sigfd) {
    std::string pending;
    for (;;) {
        // A negative descriptor is left out by poll(): a model without typed readings waits for the
        // signal alone.
        pollfd fds[2] = {{sigfd, POLLIN, 0}, {run.typed != nullptr ? STDIN_FILENO : -1, POLLIN, 0}};
        const int ready = ::poll(fds, 2, run.everySecond ? 1000 : -1);
        if (ready < 0) {
            if (errno == EINTR) continue;
            return Ending::Stop;
        }
        if (fds[0].revents != 0) return takeSignal(sigfd);
        if (ready == 0) {
            run.everySecond();
        } else if (fds[1].revents != 0 && !takeTyped(*run.typed, pending)) {
            // Leaving hangs up the line, and a pty throws away what the host has not read yet: give
            // the host a moment to take the last readings (`printf '1\n2\n' | qel-devsim ...`).
            const auto deadline = std::chrono::steady_clock::now() + kLingerAtEnd;
            while (!device.waitHostRead(std::chrono::milliseconds(50)))
                if (signalled(sigfd) || std::chrono::steady_clock::now() >= deadline) break;
            return Ending::Stop;
        }
    }
}

}  // namespace

bool isSymbolMaker(const std::string &maker) {
    std::string upper;
    for (const char c : maker) upper += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return upper.find("SYMBOL") != std::string::npos;
}

constexpr const char *kHidHelp =
    "qel-devsim hid-scanner --root DIR [--maker NAME] [--numbered] [--report-bytes N]\n"
    "                       [--interval-ms N] [READING...]\n"
    "A USB bar-code scanner seen as a HID device, on a machine of its own under DIR: run a program\n"
    "that uses QEL_UTIL with QEL_HID_ROOT=DIR. The scanner (hidraw0) sends each READING as one input\n"
    "report, every --interval-ms (1000), then goes on with lines typed on standard input; it is\n"
    "unplugged at the end (Ctrl-C, or the end of the input).\n"
    "  --maker NAME        its USB manufacturer (\"Symbol\"; \"OEM ...\" is the other kind of scanner)\n"
    "  --numbered          reports carry a report ID\n"
    "  --report-bytes N    input report bytes without the ID byte (16)\n";

// The report a scanner of this maker sends for a reading, its ID byte first.
std::string hidReport(const std::string &maker, bool numbered, const std::string &reading) {
    const std::string id(1, numbered ? '\x02' : '\0');
    if (isSymbolMaker(maker)) return id + static_cast<char>(reading.size()) + '\0' + reading + '\0';
    return id + '\0' + reading + '\r';
}

int runHidScanner(const std::vector<std::string_view> &args) {
    std::string root, maker = "Symbol";
    bool numbered = false;
    int bytes = 16, intervalMs = 1000;
    std::vector<std::string> readings;
    for (size_t i = 0; i < args.size(); ++i) {
        auto value = [&]() -> std::string {
            if (i + 1 >= args.size()) throw cli::UsageError(std::string(args[i]) + " needs a value");
            return std::string(args[++i]);
        };
        try {
            if (args[i] == "--help") {
                std::fputs(kHidHelp, stdout);
                return 0;
            } else if (args[i] == "--root") {
                root = value();
            } else if (args[i] == "--maker") {
                maker = value();
            } else if (args[i] == "--numbered") {
                numbered = true;
            } else if (args[i] == "--report-bytes") {
                bytes = std::stoi(value());
            } else if (args[i] == "--interval-ms") {
                intervalMs = std::stoi(value());
            } else if (args[i].rfind("--", 0) == 0) {
                throw cli::UsageError("unknown option " + std::string(args[i]));
            } else {
                readings.emplace_back(args[i]);
            }
        } catch (const std::exception &e) {
            std::fprintf(stderr, "qel-devsim hid-scanner: %s\n%s", e.what(), kHidHelp);
            return 2;
        }
    }
    if (root.empty() || bytes < 4 || bytes > 4096 || intervalMs < 0) {
        std::fprintf(stderr, "qel-devsim hid-scanner: --root is needed, --report-bytes 4 to 4096\n%s", kHidHelp);
        return 2;
    }
    // Ctrl-C ends the input instead of the process, so the scanner is unplugged on the way out.
    static volatile sig_atomic_t stop = 0;
    struct sigaction onStop {};
    onStop.sa_handler = [](int) { stop = 1; };
    sigemptyset(&onStop.sa_mask);
    onStop.sa_flags = 0;  // no restart: a read of standard input returns
    for (int sig : {SIGINT, SIGTERM, SIGHUP}) sigaction(sig, &onStop, nullptr);
    try {
        std::filesystem::create_directories(root);
        devsim::HidMachine machine(root);
        const int n = machine.plug({maker, bytes, numbered});
        say("plugged: " + root + "/dev/hidraw" + std::to_string(n));
        for (const std::string &r : readings) {
            std::this_thread::sleep_for(std::chrono::milliseconds(intervalMs));
            if (stop) break;
            machine.send(n, hidReport(maker, numbered, r));
            say("sent: " + r);
        }
        char line[4096];
        while (!stop && std::fgets(line, sizeof line, stdin)) {
            std::string r(line);
            while (!r.empty() && (r.back() == '\n' || r.back() == '\r')) r.pop_back();
            machine.send(n, hidReport(maker, numbered, r));
            say("sent: " + r);
        }
        say("unplugged");
    } catch (const std::exception &e) {
        std::fprintf(stderr, "qel-devsim hid-scanner: %s\n", e.what());
        return 1;
    }
    return 0;
}

int main(int argc, char **argv) {
    if (argc > 1 && std::string_view(argv[1]) == "hid-scanner")
        return runHidScanner(std::vector<std::string_view>(argv + 2, argv + argc));
    cli::Settings settings;
    try {
        settings = cli::parse(std::vector<std::string_view>(argv + 1, argv + argc));
    } catch (const cli::UsageError &e) {
        std::fprintf(stderr, "qel-devsim: %s\nTry 'qel-devsim --help'.\n", e.what());
        return 2;
    }
    if (settings.help) {
        std::fputs(cli::helpText().c_str(), stdout);
        return 0;
    }

    // Signals are taken through a descriptor by the main thread: blocked here, before any thread
    // exists, so that no other thread is picked to receive them.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGTERM);
    sigaddset(&stopSignals, SIGHUP);
    sigaddset(&stopSignals, SIGUSR1);
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);
    const int sigfd = ::signalfd(-1, &stopSignals, SFD_CLOEXEC);
    if (sigfd < 0) {
        std::fprintf(stderr, "qel-devsim: signalfd: %s\n", std::strerror(errno));
        return 1;
    }
    // A closed stdout (a pipe whose reader went away) must not kill us before the entry is removed.
    ::signal(SIGPIPE, SIG_IGN);

    // Each round is the device plugged in: SIGUSR1 pulls it out, and the next one plugs a fresh
    // one in under the same name, as a USB adapter pulled and put back (a new /dev/pts, a model
    // that starts afresh).
    for (;;) {
        std::unique_ptr<devsim::Device> device;
        try {
            device = devsim::Device::open(settings.portsDir, settings.comName);
        } catch (const std::exception &e) {
            std::fprintf(stderr, "qel-devsim: %s\n", e.what());
            ::close(sigfd);
            return 1;
        }

        Session run = session(settings, *device);
        // A model that answers starts before the announcement, as a host that waits for it may
        // send at once; one that speaks first starts after it, so that what it sends is reported
        // after it.
        if (!run.speaksFirst) run.model->start(*device);
        say(std::string("qel-devsim: ") + run.model->name() + " on " + device->devicePath() +
            ", registered as " + device->comName() + " in " + device->portsDir());
        Ending ending = Ending::Stop;
        {
            const RecordLog logging(run.watch);
            if (run.speaksFirst) run.model->start(*device);
            ending = runUntilSignalled(run, *device, sigfd);
            run.model->stop();
        }
        run.model.reset();
        if (ending == Ending::Stop) break;  // leaving removes the port-map entry
        device->unplug();
        say("qel-devsim: unplugged " + device->comName() + "; SIGUSR1 plugs it in again");
        device.reset();
        pollfd p{sigfd, POLLIN, 0};
        while (::poll(&p, 1, -1) < 0 && errno == EINTR) {
        }
        if (takeSignal(sigfd) == Ending::Stop) break;
    }
    ::close(sigfd);
    return 0;
}
