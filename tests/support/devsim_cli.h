// qel-devsim as a child process, for tests that run the simulator as a user does: its standard
// streams on pipes, its output read as it comes, its exit status once it ends.
#pragma once

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <vector>

extern char **environ;

namespace devsim_test {

constexpr std::chrono::milliseconds kCliBound{10000};  // only reached when something is broken

// Reads from `fd` into `buf` until `done(buf)` holds, end of file, or `bound` passes.
inline bool readUntil(int fd, std::string &buf, const std::function<bool(const std::string &)> &done,
               std::chrono::milliseconds bound) {
    const auto deadline = std::chrono::steady_clock::now() + bound;
    while (!done(buf)) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        pollfd p{fd, POLLIN, 0};
        if (left.count() <= 0 || ::poll(&p, 1, static_cast<int>(left.count())) <= 0) return false;
        char chunk[512];
        ssize_t n = ::read(fd, chunk, sizeof chunk);
        if (n > 0)
            buf.append(chunk, static_cast<size_t>(n));
        else if (n == 0 || (errno != EAGAIN && errno != EINTR))
            return done(buf);
    }
    return true;
}

inline auto hasLine(const std::string &line) {
    return [line](const std::string &out) { return out.find(line + "\n") != std::string::npos; };
}

// The simulator as a child process with its three standard streams on pipes.
class Cli {
public:
    explicit Cli(std::vector<std::string> args) {
        args.insert(args.begin(), QEL_DEVSIM_EXE);
        int in[2], out[2], err[2];
        if (::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(out, O_CLOEXEC) != 0 || ::pipe2(err, O_CLOEXEC) != 0) return;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, in[0], STDIN_FILENO);
        posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
        posix_spawn_file_actions_adddup2(&actions, err[1], STDERR_FILENO);
        std::vector<char *> argv;
        for (auto &a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        if (::posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), environ) != 0) pid_ = -1;
        posix_spawn_file_actions_destroy(&actions);
        ::close(in[0]);
        ::close(out[1]);
        ::close(err[1]);
        stdin_ = in[1];
        stdout_ = out[0];
        stderr_ = err[0];
    }
    ~Cli() {
        closeStdin();
        if (pid_ > 0) {  // a test that failed half-way: do not leave the child behind
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
        if (stdout_ >= 0) ::close(stdout_);
        if (stderr_ >= 0) ::close(stderr_);
    }

    bool started() const { return pid_ > 0; }
    pid_t pid() const { return pid_; }
    bool waitOutput(const std::function<bool(const std::string &)> &done) { return readUntil(stdout_, out_, done, kCliBound); }
    const std::string &output() const { return out_; }
    void type(const std::string &text) { ASSERT_EQ(::write(stdin_, text.data(), text.size()), static_cast<ssize_t>(text.size())); }
    void closeStdin() {
        if (stdin_ >= 0) ::close(stdin_);
        stdin_ = -1;
    }

    // Exit status once the child has ended (both its output streams at end of file), or nullopt
    // when it is still running after the bound.
    std::optional<int> exitStatus() {
        auto eof = [](const std::string &) { return false; };
        readUntil(stdout_, out_, eof, kCliBound);
        readUntil(stderr_, err_, eof, kCliBound);
        int status = 0;
        if (pid_ <= 0 || ::waitpid(pid_, &status, WNOHANG) != pid_) {
            // End of file comes with the exit; give the kernel the bound to finish it.
            const auto deadline = std::chrono::steady_clock::now() + kCliBound;
            pid_t r = 0;
            while ((r = ::waitpid(pid_, &status, WNOHANG)) == 0 && std::chrono::steady_clock::now() < deadline) {
                pollfd none{-1, 0, 0};
                ::poll(&none, 1, 10);
            }
            if (r != pid_) return std::nullopt;
        }
        pid_ = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }
    const std::string &errors() const { return err_; }

private:
    pid_t pid_ = -1;
    int stdin_ = -1, stdout_ = -1, stderr_ = -1;
    std::string out_, err_;
};

}  // namespace devsim_test
