// Tapwire as a user runs it, for the benchmarks that measure the whole program: the tapwire
// executable started in a folder of its own (RS232.ini, LOG/), with the port map and the display
// the benchmark sets up, ended with SIGTERM as the session's end would. Its CPU time is read from
// /proc, so what is measured is the program alone, not the benchmark around it. A benchmark may read
// what it prints (the headless program's log entries). The baseline of these rows is the program
// of an older commit, built and measured in the same run: the rows keep their names so that the two
// runs compare row by row.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace tapwire::bench {

namespace fs = std::filesystem;

// A folder under /tmp that holds the port map (ports/) and Tapwire's folder (app/); removed at the end.
class BenchFolder {
public:
    BenchFolder() {
        char pattern[] = "/tmp/tapwire-bench-XXXXXX";
        if (::mkdtemp(pattern)) root_ = pattern;
        fs::create_directories(ports());
        fs::create_directories(app());
    }
    ~BenchFolder() {
        std::error_code ec;
        if (!root_.empty()) fs::remove_all(root_, ec);
    }
    BenchFolder(const BenchFolder &) = delete;
    BenchFolder &operator=(const BenchFolder &) = delete;

    fs::path ports() const { return root_ / "ports"; }
    fs::path app() const { return root_ / "app"; }

    // RS232.ini: logging on, automatic start, no duplicate window, the given suffix key, and one
    // standard scanner (CR LF terminated, 8N1 at `baud`) per port name.
    void writeSettings(const std::vector<std::string> &ports, const std::string &suffix, int baud = 9600) const {
        std::ofstream out(app() / "RS232.ini", std::ios::binary);
        out << "[KeyBoard]\r\nStart_With=\r\nEnd_With=" << suffix
            << "\r\n[Log]\r\nEnable_logging=1\r\n[Parameters]\r\nAutoStart=1\r\nDuplicateDelais=0\r\n";
        for (size_t i = 0; i < ports.size(); ++i) {
            out << "[Equipment " << i + 1 << "]\r\nCom=" << ports[i]
                << "\r\nModel=Standard\r\nSpead=" << baud << "\r\nTerminator=13&10\r\nFlowControl=NONE\r\n"
                   "Parity=None\r\nDataBits=8\r\nStopBits=1\r\n";
        }
    }

    // Everything Tapwire has logged so far (all daily files).
    std::string log() const {
        std::string all;
        std::error_code ec;
        for (const auto &entry : fs::directory_iterator(app() / "LOG", ec)) {
            std::ifstream in(entry.path(), std::ios::binary);
            std::stringstream s;
            s << in.rdbuf();
            all += s.str();
        }
        return all;
    }

private:
    fs::path root_;
};

// What the program printed, line by line, each with the moment the benchmark got it: a thread of
// its own drains the pipe (so the program never blocks on a full one) until the program ends.
class OutputLines {
public:
    using Clock = std::chrono::steady_clock;
    struct Line {
        std::string text;
        Clock::time_point at;
    };

    explicit OutputLines(int fd) : fd_(fd), thread_([this] { run(); }) {}
    ~OutputLines() {
        thread_.join();  // the program has ended (or closed its output): the pipe is at its end
        ::close(fd_);
    }
    OutputLines(const OutputLines &) = delete;
    OutputLines &operator=(const OutputLines &) = delete;

    size_t count() const {
        std::lock_guard lock(mutex_);
        return lines_.size();
    }
    // The lines from index `from` on.
    std::vector<Line> linesFrom(size_t from) const {
        std::lock_guard lock(mutex_);
        if (from >= lines_.size()) return {};
        return {lines_.begin() + static_cast<std::ptrdiff_t>(from), lines_.end()};
    }
    // The first line from index `from` on that `match` accepts, as soon as it is there; nullopt
    // when `bound` passes first or the output ends without one.
    std::optional<Line> waitFor(size_t from, const std::function<bool(const std::string &)> &match,
                                Clock::duration bound) const {
        const auto end = Clock::now() + bound;
        std::unique_lock lock(mutex_);
        for (size_t at = from;;) {
            for (; at < lines_.size(); ++at)
                if (match(lines_[at].text)) return lines_[at];
            if (ended_) return std::nullopt;
            if (!grown_.wait_until(lock, end, [&] { return ended_ || lines_.size() > at; })) return std::nullopt;
        }
    }

    // True once the output has ended (the program closed it or is gone), within `bound`.
    bool waitEnded(Clock::duration bound) const {
        std::unique_lock lock(mutex_);
        return grown_.wait_for(lock, bound, [&] { return ended_; });
    }

private:
    void run() {
        std::string partial;
        char buffer[65536];
        for (;;) {
            const ssize_t n = ::read(fd_, buffer, sizeof buffer);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) break;
            const auto now = Clock::now();
            std::lock_guard lock(mutex_);
            for (ssize_t i = 0; i < n; ++i) {
                if (buffer[i] != '\n') {
                    partial.push_back(buffer[i]);
                    continue;
                }
                lines_.push_back({std::move(partial), now});
                partial.clear();
            }
            grown_.notify_all();
        }
        std::lock_guard lock(mutex_);
        if (!partial.empty()) lines_.push_back({std::move(partial), Clock::now()});
        ended_ = true;
        grown_.notify_all();
    }

    const int fd_;
    mutable std::mutex mutex_;
    mutable std::condition_variable grown_;
    std::vector<Line> lines_;
    bool ended_ = false;
    std::thread thread_;
};

// Tapwire's arguments in the benchmarks: with its window (no splash) or without one, typing
// through X11 either way.
inline std::vector<std::string> tapwireArgs(bool headless) {
    if (headless) return {"--headless", "--keyboard=x11"};
    return {"--no-splash", "--keyboard=x11"};
}

// The message of a log entry as the headless program prints it ("12/12/2026, 20:22:46, Read: 42"
// gives "Read: 42"); a line of another shape (the next line of an entry) as it is.
inline std::string entryMessage(const std::string &line) {
    const size_t date = line.find(", ");
    const size_t time = date == std::string::npos ? date : line.find(", ", date + 2);
    return time == std::string::npos ? line : line.substr(time + 2);
}

// Tapwire's arguments for the benchmarks that only read: no window, nothing typed, the log entries
// on standard output.
inline std::vector<std::string> headlessReadOnlyArgs() { return {"--headless", "--keyboard=none"}; }

// What happens to the program's standard output: thrown away, or kept in output().
enum class Output { Discard, Capture };

class TapwireProcess {
public:
    // Starts `program` in folder.app() with `args`; display empty = no DISPLAY (headless runs).
    TapwireProcess(const std::string &program, const BenchFolder &folder, const std::string &display,
                   const std::vector<std::string> &args, Output output = Output::Discard)
        : folder_(folder) {
        std::vector<std::string> all = {program};
        all.insert(all.end(), args.begin(), args.end());
        int pipeFds[2] = {-1, -1};
        if (output == Output::Capture && ::pipe2(pipeFds, O_CLOEXEC) != 0) return;
        pid_ = fork();
        if (pid_ != 0) {
            if (output == Output::Capture) {
                ::close(pipeFds[1]);
                if (pid_ > 0)
                    output_ = std::make_unique<OutputLines>(pipeFds[0]);
                else
                    ::close(pipeFds[0]);
            }
            return;
        }
        if (chdir(folder.app().c_str()) != 0) _exit(126);
        setenv("QEL_PORTS_DIR", folder.ports().c_str(), 1);
        unsetenv("WAYLAND_DISPLAY");
        if (display.empty()) {
            unsetenv("DISPLAY");
        } else {
            setenv("DISPLAY", display.c_str(), 1);
            setenv("QT_QPA_PLATFORM", "xcb", 1);
        }
        // The lock file and the desktop's runtime files go into the bench folder.
        setenv("XDG_RUNTIME_DIR", folder.ports().c_str(), 1);
        std::FILE *quiet = std::fopen("/dev/null", "w");
        if (quiet) {
            dup2(output == Output::Capture ? pipeFds[1] : fileno(quiet), 1);
            dup2(fileno(quiet), 2);
        }
        std::vector<char *> argv;
        for (std::string &a : all) argv.push_back(a.data());
        argv.push_back(nullptr);
        execv(argv[0], argv.data());
        _exit(127);
    }
    ~TapwireProcess() { stop(); }
    TapwireProcess(const TapwireProcess &) = delete;
    TapwireProcess &operator=(const TapwireProcess &) = delete;

    bool started() const { return pid_ > 0; }
    pid_t pid() const { return pid_; }
    // What the program printed; only with Output::Capture (nullptr otherwise).
    const OutputLines *output() const { return output_.get(); }

    // Waits until the log says reading has started (automatic start), within `bound`.
    bool waitReading(std::chrono::seconds bound) const {
        const auto end = std::chrono::steady_clock::now() + bound;
        while (std::chrono::steady_clock::now() < end) {
            if (folder_.log().find(",Start reading serial port\r\n") != std::string::npos) return true;
            if (exited()) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return false;
    }

    // User plus system CPU time used so far, from /proc/<pid>/stat (fields 14 and 15).
    std::chrono::duration<double> cpuTime() const {
        std::ifstream in("/proc/" + std::to_string(pid_) + "/stat");
        std::string stat;
        std::getline(in, stat);
        const size_t close = stat.rfind(')');  // the command name may hold blanks
        if (close == std::string::npos) return std::chrono::duration<double>(0);
        std::istringstream fields(stat.substr(close + 2));
        std::string field;
        unsigned long long utime = 0, stime = 0;
        for (int i = 3; i <= 15 && fields >> field; ++i) {
            if (i == 14) utime = std::stoull(field);
            if (i == 15) stime = std::stoull(field);
        }
        return std::chrono::duration<double>(static_cast<double>(utime + stime) /
                                             static_cast<double>(sysconf(_SC_CLK_TCK)));
    }

    // SIGTERM, then the exit status (-1 when it had to be killed or was already gone). The output
    // stays readable afterwards.
    int stop() {
        const int status = end();
        if (output_) output_->waitEnded(std::chrono::seconds(5));
        return status;
    }

private:
    int end() {
        if (pid_ <= 0) return -1;
        kill(pid_, SIGTERM);
        int status = 0;
        for (int i = 0; i < 100; ++i) {
            if (waitpid(pid_, &status, WNOHANG) == pid_) {
                pid_ = -1;
                return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        kill(pid_, SIGKILL);
        waitpid(pid_, &status, 0);
        pid_ = -1;
        return -1;
    }

    bool exited() const {
        if (pid_ > 0 && waitpid(pid_, nullptr, WNOHANG) == pid_) pid_ = -1;
        return pid_ <= 0;
    }

    const BenchFolder &folder_;
    mutable pid_t pid_ = -1;  // -1 once it has ended and been waited for
    std::unique_ptr<OutputLines> output_;
};

}  // namespace tapwire::bench
