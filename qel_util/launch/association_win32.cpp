// The program Windows associates with a file: the "open" command of its type, as the shell reads
// it from the registry (AssocQueryStringW), else the program FindExecutableW names.
//
// The command is handed on in the form the shared launcher expands (launch.h, expandExec): each
// argument quoted as a shell word, "%f" where the command has the file ("%1" or "%L"). The
// command's own parsing (a Windows command line) is done here, where its rules are known.
#include <windows.h>
#include <shellapi.h>
#include <shlwapi.h>

#include <string>

#include "qel_util/launch/launch_os.h"
#include "runtime/utf16_win32.h"

namespace qel {
namespace {

// One argument as a shell word for expandExec: in single quotes (where nothing is special), a
// quote of the text written '\''; a "%" doubled, since expandExec reads "%%" as one.
std::string shellWord(std::string_view arg) {
    std::string out = "'";
    for (const char c : arg) {
        if (c == '\'') out += "'\\''";
        else if (c == '%') out += "%%";
        else out += c;
    }
    return out + "'";
}

// Environment variables of a REG_EXPAND_SZ command ("%SystemRoot%\notepad.exe %1"): "%1" and the
// like are no variable names and stay.
std::wstring expanded(const std::wstring &text) {
    const DWORD n = ExpandEnvironmentStringsW(text.c_str(), nullptr, 0);
    if (n == 0) return text;
    std::wstring out(n, L'\0');
    const DWORD m = ExpandEnvironmentStringsW(text.c_str(), out.data(), n);
    if (m == 0 || m > n) return text;
    out.resize(m - 1);
    return out;
}

std::wstring openCommandOf(const std::wstring &path) {
    const size_t dot = path.find_last_of(L".\\/");
    if (dot == std::wstring::npos || path[dot] != L'.') return {};
    const std::wstring extension = path.substr(dot);
    DWORD size = 0;
    if (AssocQueryStringW(ASSOCF_NOTRUNCATE, ASSOCSTR_COMMAND, extension.c_str(), L"open", nullptr, &size) != S_FALSE ||
        size == 0)
        return {};
    std::wstring command(size, L'\0');
    if (AssocQueryStringW(ASSOCF_NOTRUNCATE, ASSOCSTR_COMMAND, extension.c_str(), L"open", command.data(), &size) != S_OK)
        return {};
    command.resize(wcsnlen(command.c_str(), command.size()));
    return expanded(command);
}

}  // namespace

Association defaultApplicationFor(const std::string &path) {
    const std::wstring file = rt::wideFromUtf8(path);
    if (GetFileAttributesW(file.c_str()) == INVALID_FILE_ATTRIBUTES) return {kLaunchFileNotFound, {}, {}};
    Association result;
    std::wstring command = openCommandOf(file);
    if (command.empty()) {
        // Some types name only a program; FindExecutableW answers for those too.
        wchar_t program[MAX_PATH] = {};
        const auto rc = reinterpret_cast<INT_PTR>(FindExecutableW(file.c_str(), nullptr, program));
        if (rc <= 32 || program[0] == L'\0') return {kLaunchNoAssociation, {}, {}};
        command = L"\"" + std::wstring(program) + L"\" \"%1\"";
    }
    const std::vector<std::string> words = splitArguments(rt::utf8FromWide(command), true);
    if (words.empty() || words[0].empty()) return {kLaunchNoAssociation, {}, {}};
    for (size_t i = 0; i < words.size(); ++i) {
        const std::string &w = words[i];
        if (i > 0 && (w == "%1" || w == "%L" || w == "%l")) {
            result.exec += "%f";
        } else if (i > 0 && w == "%*") {
            continue;  // the rest of the arguments: there are none
        } else {
            result.exec += shellWord(w);
        }
        result.exec += ' ';
    }
    result.fileUri = path;  // no "%u" in a Windows command: the path stands for it
    return result;
}

}  // namespace qel
