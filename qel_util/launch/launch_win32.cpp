// Starting programs on Windows: CreateProcessW with a command line quoted for the program's own
// parser, never through the command interpreter; the process handles closed whether or not the
// caller waits, so nothing is left behind.
#include <windows.h>

#include <string_view>

#include "qel_util/launch/launch_os.h"
#include "runtime/utf16_win32.h"

namespace qel {
namespace {

int32_t launchError(DWORD error) {
    switch (error) {
        case ERROR_FILE_NOT_FOUND: return kLaunchFileNotFound;
        case ERROR_PATH_NOT_FOUND:
        case ERROR_DIRECTORY: return kLaunchPathNotFound;
        case ERROR_ACCESS_DENIED:
        case ERROR_BAD_EXE_FORMAT:
        case ERROR_EXE_MACHINE_TYPE_MISMATCH: return kLaunchAccessDenied;
        case ERROR_NOT_ENOUGH_MEMORY:
        case ERROR_OUTOFMEMORY: return kLaunchOutOfMemory;
        default: return kLaunchFileNotFound;
    }
}

bool endsWithIgnoringCase(std::wstring_view text, std::wstring_view tail) {
    if (text.size() < tail.size()) return false;
    return CompareStringOrdinal(text.data() + (text.size() - tail.size()), static_cast<int>(tail.size()),
                                tail.data(), static_cast<int>(tail.size()), TRUE) == CSTR_EQUAL;
}

bool hasSeparator(std::wstring_view name) { return name.find_first_of(L"\\/:") != std::wstring_view::npos; }

// The file a program name stands for: as named when it has a folder part, else searched the way
// the system searches programs (the program's folder, the current folder, the system folders,
// PATH), ".exe" added to a name without an extension. Empty when there is none.
std::wstring resolveProgram(const std::wstring &name, DWORD &error) {
    if (hasSeparator(name)) {
        std::wstring candidates[2] = {name, name + L".exe"};
        for (const std::wstring &c : candidates) {
            const DWORD a = GetFileAttributesW(c.c_str());
            if (a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_DIRECTORY) == 0) return c;
            if (a != INVALID_FILE_ATTRIBUTES) {
                error = ERROR_ACCESS_DENIED;  // a folder
                return {};
            }
            error = GetLastError();
        }
        return {};
    }
    std::wstring found(MAX_PATH, L'\0');
    for (int attempt = 0; attempt < 2; ++attempt) {
        const DWORD n = SearchPathW(nullptr, name.c_str(), L".exe", static_cast<DWORD>(found.size()), found.data(), nullptr);
        if (n == 0) {
            error = GetLastError();
            return {};
        }
        if (n < found.size()) {
            found.resize(n);
            const DWORD a = GetFileAttributesW(found.c_str());
            if (a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_DIRECTORY) == 0) return found;
            error = ERROR_ACCESS_DENIED;
            return {};
        }
        found.resize(n);
    }
    error = ERROR_FILE_NOT_FOUND;
    return {};
}

// One argument as the C runtime and CommandLineToArgvW read it back: as it is when it has no
// blank and no quote; else in double quotes, with each quote escaped by a backslash and the
// backslashes before a quote (and before the closing one) doubled.
void appendQuoted(std::wstring &line, std::wstring_view arg) {
    if (!arg.empty() && arg.find_first_of(L" \t\n\v\"") == std::wstring_view::npos) {
        line.append(arg);
        return;
    }
    line.push_back(L'"');
    for (size_t i = 0;; ++i) {
        size_t backslashes = 0;
        while (i < arg.size() && arg[i] == L'\\') {
            ++backslashes;
            ++i;
        }
        if (i == arg.size()) {
            line.append(backslashes * 2, L'\\');
            break;
        }
        if (arg[i] == L'"') {
            line.append(backslashes * 2 + 1, L'\\');
        } else {
            line.append(backslashes, L'\\');
        }
        line.push_back(arg[i]);
    }
    line.push_back(L'"');
}

bool waitTakingSentMessages(HANDLE process) {
    // The host's thread may own windows. A message sent to them (by the child as it starts, or
    // by anything broadcasting) waits for this thread to take it: a plain wait here would then
    // wait for ever on a child that waits for us. Sent messages are handled while waiting; posted
    // ones (input, timers) stay queued for the host's own loop.
    for (;;) {
        const DWORD r = MsgWaitForMultipleObjects(1, &process, FALSE, INFINITE, QS_SENDMESSAGE);
        if (r == WAIT_OBJECT_0) return true;
        if (r != WAIT_OBJECT_0 + 1) return false;
        MSG message;
        PeekMessageW(&message, nullptr, 0, 0, PM_NOREMOVE | PM_QS_SENDMESSAGE);
    }
}

}  // namespace

std::vector<std::string> splitArguments(std::string_view line, bool program) {
    std::vector<std::string> args;
    size_t i = 0;
    const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; };
    while (i < line.size() && blank(line[i])) ++i;
    if (program && i < line.size()) {
        // The program name: up to the closing quote, or the next blank; backslashes are literal.
        std::string name;
        if (line[i] == '"') {
            for (++i; i < line.size() && line[i] != '"'; ++i) name += line[i];
            if (i < line.size()) ++i;
        } else {
            for (; i < line.size() && !blank(line[i]); ++i) name += line[i];
        }
        args.push_back(std::move(name));
    }
    for (;;) {
        while (i < line.size() && blank(line[i])) ++i;
        if (i == line.size()) break;
        std::string arg;
        bool quoted = false;
        for (; i < line.size() && (quoted || !blank(line[i])); ++i) {
            const char c = line[i];
            if (c == '\\') {
                size_t n = 0;
                while (i < line.size() && line[i] == '\\') {
                    ++n;
                    ++i;
                }
                if (i < line.size() && line[i] == '"') {
                    // 2n backslashes and a quote: n backslashes, and the quote opens or closes;
                    // 2n + 1: n backslashes and a quote of the text.
                    arg.append(n / 2, '\\');
                    if (n % 2 == 1) {
                        arg += '"';
                        continue;
                    }
                } else {
                    arg.append(n, '\\');
                    --i;
                    continue;
                }
            }
            if (line[i] == '"') {
                if (quoted && i + 1 < line.size() && line[i + 1] == '"') {
                    arg += '"';  // "" inside quotes: a quote, and the quotes go on
                    ++i;
                } else {
                    quoted = !quoted;
                }
            } else {
                arg += line[i];
            }
        }
        args.push_back(std::move(arg));
    }
    return args;
}

Spawned spawnProgram(const std::vector<std::string> &argv, bool wait) {
    if (argv.empty() || argv[0].empty()) return {kLaunchFileNotFound, 0};
    const std::wstring name = rt::wideFromUtf8(argv[0]);
    DWORD error = 0;
    const std::wstring program = resolveProgram(name, error);
    if (program.empty()) return {launchError(error), 0};
    // CreateProcessW would start the command interpreter for these, and its parsing of the
    // arguments is not the one the quoting below is for.
    if (endsWithIgnoringCase(program, L".bat") || endsWithIgnoringCase(program, L".cmd"))
        return {kLaunchAccessDenied, 0};

    std::wstring line;
    line.push_back(L'"');  // a program name holds no quote: the first word is the name, whole
    line.append(name);
    line.push_back(L'"');
    for (size_t i = 1; i < argv.size(); ++i) {
        line.push_back(L' ');
        appendQuoted(line, rt::wideFromUtf8(argv[i]));
    }
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    // No handle of the library or the host is inherited.
    if (!CreateProcessW(program.c_str(), line.data(), nullptr, nullptr, FALSE, CREATE_UNICODE_ENVIRONMENT, nullptr,
                        nullptr, &startup, &process))
        return {launchError(GetLastError()), 0};
    CloseHandle(process.hThread);
    Spawned result;
    if (wait) {
        DWORD code = 0;
        if (waitTakingSentMessages(process.hProcess) && GetExitCodeProcess(process.hProcess, &code))
            result.exitCode = static_cast<int32_t>(code);
    }
    CloseHandle(process.hProcess);
    return result;
}

bool pathExists(const std::string &path) {
    return !path.empty() && GetFileAttributesW(rt::wideFromUtf8(path).c_str()) != INVALID_FILE_ATTRIBUTES;
}

bool isFile(const std::string &path) {
    if (path.empty()) return false;
    const DWORD a = GetFileAttributesW(rt::wideFromUtf8(path).c_str());
    return a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

bool isExecutableProgram(const std::string &program) {
    if (program.empty()) return false;
    DWORD error = 0;
    const std::wstring file = resolveProgram(rt::wideFromUtf8(program), error);
    // Programs are what the system starts by itself; anything else is a document to open.
    return !file.empty() && (endsWithIgnoringCase(file, L".exe") || endsWithIgnoringCase(file, L".com"));
}

std::string runningProgramFolder() {
    std::wstring path(MAX_PATH, L'\0');
    for (;;) {
        const DWORD n = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
        if (n == 0) return {};
        if (n < path.size()) {
            path.resize(n);
            break;
        }
        if (path.size() > 32768) return {};
        path.resize(path.size() * 2);
    }
    const size_t slash = path.find_last_of(L"\\/");
    return slash == std::wstring::npos ? std::string() : rt::utf8FromWide(path.substr(0, slash));
}

}  // namespace qel
