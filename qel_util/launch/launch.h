// Starting programs and opening files with their programs (QEL_RUN, QEL_OPEN_WITH,
// QEL_EXECUTE_PGM_SHARE). Texts are UTF-8 here; the C ABI converts from Windows-1252.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qel {

// Splits a command line into arguments the way a POSIX shell splits words, and nothing more: no
// variable, command or wildcard expansion, no redirection, no ";" or "|". Blanks and tabs separate;
// '...' is taken literally; inside "..." a backslash escapes only \ " $ and `; outside quotes a
// backslash escapes the next character. An unterminated quote ends with the line (as the Windows
// command-line parser does) rather than failing the launch.
std::vector<std::string> splitCommandLine(std::string_view line);

// A desktop entry's Exec line expanded for one file: %f/%F become the path, %u/%U its URI, %%
// a "%", other field codes vanish; without any file code the path is added at the end.
std::vector<std::string> expandExec(std::string_view exec, const std::string &path,
                                    const std::string &uri);

// The message of a launch error in the language (1 French, else English), Windows-1252; nothing
// for an error that has none.
std::optional<std::string> launchErrorText(int32_t error, int32_t language);

// Shows a launch failure as openWith and executeProgram show theirs: the error's text (or
// "Error <number>"), and after a line break the command line when one is given; caption "ERREUR"
// (language 1) or "ERROR".
void showLaunchFailure(int32_t error, int32_t language, std::optional<std::string_view> commandLine);

// QEL_RUN: 100 for an empty program; an error number of 32 or less when the start fails; with
// wait 1 the program's exit code; else 0. A program that is not executable but an existing file
// is opened with its associated program. Parameters are split into arguments.
int32_t runProgram(std::string_view program, std::string_view parameters, uint8_t wait);

// QEL_OPEN_WITH: opens the file with its associated program, waiting for it when mode is 1. The
// errors 2, 8 and 31 are shown through the message hook; a missing GIO too.
void openWith(std::string_view file, int32_t language, uint8_t mode);

// QEL_EXECUTE_PGM_SHARE: mode 1 opens the text as a file (openWith, mode 1); any other mode runs
// the text as a command line and waits; a failure is shown with the command line.
void executeProgram(std::string_view commandLine, uint8_t mode, int32_t language);

}  // namespace qel
