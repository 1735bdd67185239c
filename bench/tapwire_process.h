// Tapwire as a user runs it, for the benchmarks that measure the whole program: the tapwire
// executable started in a folder of its own (RS232.ini, LOG/), with the port map and the display
// the benchmark sets up, ended with SIGTERM as the session's end would. Its CPU time is read from
// /proc, so what is measured is the program alone, not the benchmark around it.
#pragma once

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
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
    // standard scanner (CR LF terminated, 9600 8N1) per port name.
    void writeSettings(const std::vector<std::string> &ports, const std::string &suffix) const {
        std::ofstream out(app() / "RS232.ini", std::ios::binary);
        out << "[KeyBoard]\r\nStart_With=\r\nEnd_With=" << suffix
            << "\r\n[Log]\r\nEnable_logging=1\r\n[Parameters]\r\nAutoStart=1\r\nDuplicateDelais=0\r\n";
        for (size_t i = 0; i < ports.size(); ++i) {
            out << "[Equipment " << i + 1 << "]\r\nCom=" << ports[i]
                << "\r\nModel=Standard\r\nSpead=9600\r\nTerminator=13&10\r\nFlowControl=NONE\r\n"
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

// Tapwire's arguments in the benchmarks: with its window (no splash) or without one, typing
// through X11 either way.
inline std::vector<std::string> tapwireArgs(bool headless) {
    if (headless) return {"--headless", "--keyboard=x11"};
    return {"--no-splash", "--keyboard=x11"};
}

class TapwireProcess {
public:
    // Starts `program` in folder.app() with `args`; display empty = no DISPLAY (headless runs).
    TapwireProcess(const std::string &program, const BenchFolder &folder, const std::string &display,
                   const std::vector<std::string> &args)
        : folder_(folder) {
        std::vector<std::string> all = {program};
        all.insert(all.end(), args.begin(), args.end());
        pid_ = fork();
        if (pid_ != 0) return;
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
            dup2(fileno(quiet), 1);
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

    // SIGTERM, then the exit status (-1 when it had to be killed or was already gone).
    int stop() {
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

private:
    bool exited() const {
        if (pid_ > 0 && waitpid(pid_, nullptr, WNOHANG) == pid_) pid_ = -1;
        return pid_ <= 0;
    }

    const BenchFolder &folder_;
    mutable pid_t pid_ = -1;  // -1 once it has ended and been waited for
};

}  // namespace tapwire::bench
