/*
 * Implements the launch entry points shared by every system: splitting command lines, expanding
 * desktop Exec lines, turning error numbers into messages, and choosing between starting a program
 * and opening a document. runProgram, openWith and executeProgram convert the host's Windows-1252
 * text to UTF-8. They then go either straight to spawnProgram, or through openAssociated, which
 * chains defaultApplicationFor, expandExec and spawnProgram. Failures come back as shell-style
 * error numbers; openWith and executeProgram display theirs through showLaunchFailure, which picks
 * the French or English text from kErrorTexts.
 */
#include "qel_util/launch/launch.h"

#include "qel_util/launch/launch_os.h"
#include "qel_util/text/os_text.h"
#include "runtime/message.h"
#include "runtime/texts.h"

namespace qel {
namespace {

// One error number with its two message texts, kept as Windows-1252 byte strings, the form
// launchErrorText hands back.
struct ErrorText {
    int32_t error;
    const char *french;
    const char *english;
};

// Searched in order by launchErrorText; a number not listed here has no text, so showLaunchFailure
// falls back to "Error <number>".
constexpr ErrorText kErrorTexts[] = {
    {kLaunchFileNotFound, "Le fichier sp\xE9" "cifi\xE9 n'a pas \xE9t\xE9 trouv\xE9.",
     "The specified file was not found."},
    {kLaunchPathNotFound, "Le chemin d'acc\xE8s sp\xE9" "cifi\xE9 est introuvable.",
     "The specified path was not found."},
    {kLaunchAccessDenied, "Acc\xE8s refus\xE9.", "Access is denied."},
    {kLaunchOutOfMemory, "Le syst\xE8me manque de m\xE9moire.", "The system is out of memory."},
    {kLaunchNoAssociation,
     "Il n'y a pas d'association pour le type de fichier sp\xE9" "cifi\xE9.",
     "There is no association for the specified file type."},
    {kLaunchNoDesktop,
     "Les fichiers ne peuvent pas \xEAtre ouverts avec leur programme : GIO (libgio-2.0) n'est "
     "pas install\xE9.",
     "Files cannot be opened with their programs: GIO (libgio-2.0) is not installed."},
};

// Only language 1 selects French; 0, negative or any other value gives English, the same rule
// launchErrorText uses.
std::string errorCaption(int32_t language) { return language == 1 ? "ERREUR" : "ERROR"; }

void showError(std::string text, int32_t language) {
    rt::showMessage({std::move(text), errorCaption(language), rt::Icon::None, rt::Buttons::Ok});
}

// The clipped text in UTF-8; nothing when it cannot name a file on this system.
std::optional<std::string> osName(std::string_view text) { return utf8From1252(rt::trimRight(text)); }

// Starts the file's associated program for it.
Spawned openAssociated(const std::string &path, bool wait) {
    // Checked first so that a missing file reports file not found before any association lookup
    // runs.
    if (!pathExists(path)) return {kLaunchFileNotFound, 0};
    const Association handler = defaultApplicationFor(path);
    if (handler.error != 0) return {handler.error, 0};
    // The path replaces %f and the URI replaces %u; when the Exec line has neither, the path is
    // appended after the last argument.
    const std::vector<std::string> argv = expandExec(handler.exec, path, handler.fileUri);
    // An Exec line made only of dropped field codes, such as "%i %c", expands to no argv and so
    // counts as having no association.
    if (argv.empty()) return {kLaunchNoAssociation, 0};
    return spawnProgram(argv, wait);
}

}  // namespace

// Example: a "b c" 'd\e' gives the three arguments a, b c and d\e. A quote pair marks a word, so
// "" yields an empty argument.
std::vector<std::string> splitCommandLine(std::string_view line) {
    std::vector<std::string> args;
    std::string current;
    bool inWord = false;
    for (std::size_t i = 0; i < line.size(); ++i) {
        const char c = line[i];
        // A blank closes the current word only if one was started, so a run of blanks adds no
        // empty arguments.
        if (c == ' ' || c == '\t' || c == '\n' || c == '\r') {
            if (inWord) args.push_back(std::move(current));
            current.clear();
            inWord = false;
            continue;
        }
        inWord = true;
        if (c == '\'') {
            for (++i; i < line.size() && line[i] != '\''; ++i) current += line[i];
        } else if (c == '"') {
            for (++i; i < line.size() && line[i] != '"'; ++i) {
                if (line[i] == '\\' && i + 1 < line.size() &&
                    std::string_view("\\\"$`").find(line[i + 1]) != std::string_view::npos) {
                    ++i;
                }
                current += line[i];
            }
        } else if (c == '\\' && i + 1 < line.size()) {
            // A backslash that is the last character fails the test above and is kept literally by
            // the branch below.
            current += line[++i];
        } else {
            current += c;
        }
    }
    if (inWord) args.push_back(std::move(current));
    return args;
}

// Example: the exec line 'prog' --x %f with the path /t/a b gives prog, --x and /t/a b. Field
// codes are replaced only when they are a whole argument; --file=%f becomes --file=.
std::vector<std::string> expandExec(std::string_view exec, const std::string &path,
                                    const std::string &uri) {
    std::vector<std::string> argv;
    bool fileGiven = false;
    for (const std::string &arg : splitCommandLine(exec)) {
        if (arg == "%f" || arg == "%F" || arg == "%u" || arg == "%U") {
            argv.push_back(arg[1] == 'f' || arg[1] == 'F' ? path : uri);
            fileGiven = true;
            continue;
        }
        // Field codes inside an argument: %% is a "%", the others (%i, %c, %k, deprecated ones)
        // carry nothing a plain launch needs.
        std::string expanded;
        for (std::size_t i = 0; i < arg.size(); ++i) {
            if (arg[i] != '%') {
                expanded += arg[i];
            } else if (i + 1 < arg.size()) {
                // The character after "%" is consumed in every case, and only a second "%" is
                // written. A lone "%" at the very end is dropped.
                if (arg[++i] == '%') expanded += '%';
            }
        }
        // An argument that ends up empty is dropped, whether a code emptied it or it was quoted
        // empty ('').
        if (!expanded.empty()) argv.push_back(std::move(expanded));
    }
    // An empty argv means there is no program to start, so the path is not added and the caller
    // sees an empty result.
    if (!argv.empty() && !fileGiven) argv.push_back(path);
    return argv;
}

std::optional<std::string> launchErrorText(int32_t error, int32_t language) {
    for (const ErrorText &t : kErrorTexts) {
        if (t.error == error) return std::string(language == 1 ? t.french : t.english);
    }
    return std::nullopt;
}

int32_t runProgram(std::string_view program, std::string_view parameters, uint8_t wait) {
    // Neither text is cut at 255 characters: a cut command line would start something else.
    if (rt::isBlank(program)) return QEL_RUN_BLANK_PROGRAM;
    // Only the program is trimmed on the right; the parameters are converted exactly as they came.
    const auto name = osName(program);
    const auto params = utf8From1252(parameters);
    // A text that fails conversion is reported as file not found, whichever of the two it was.
    if (!name || !params) return kLaunchFileNotFound;
    Spawned spawned;
    if (isExecutableProgram(*name)) {
        std::vector<std::string> argv{*name};
        // program false: the first parameter is an ordinary argument, not a program name.
        for (std::string &a : splitArguments(*params, false)) argv.push_back(std::move(a));
        spawned = spawnProgram(argv, wait == 1);
    } else if (pathExists(*name)) {
        // A document: the shell's "open" verb starts its associated program.
        spawned = openAssociated(*name, wait == 1);
        // Documents ignore the parameters. A missing GIO (-1) becomes no association, so QEL_RUN
        // returns only shell-style numbers.
        if (spawned.error == kLaunchNoDesktop) spawned.error = kLaunchNoAssociation;
    } else {
        // A name that is neither an executable program nor an existing path still goes to
        // spawnProgram, so the error reported is the one the system gives.
        spawned = spawnProgram({*name}, wait == 1);  // its own error: not found, not a folder...
    }
    if (spawned.error != 0) return spawned.error;
    return wait == 1 ? spawned.exitCode : QEL_RUN_STARTED;
}

void showLaunchFailure(int32_t error, int32_t language, std::optional<std::string_view> commandLine) {
    const auto text = launchErrorText(error, language);
    std::string message = text ? *text : "Error " + std::to_string(error);
    // The text is trimmed on the right and placed on its own line below the message.
    if (commandLine) message += "\n" + std::string(rt::trimRight(*commandLine));
    showError(std::move(message), language);
}

void openWith(std::string_view file, int32_t language, uint8_t mode) {
    const auto path = osName(file);
    // A name that cannot be converted is treated as a missing file, so it is still shown.
    const Spawned spawned = path ? openAssociated(*path, mode == 1) : Spawned{kLaunchFileNotFound, 0};
    switch (spawned.error) {
        case kLaunchFileNotFound:
        case kLaunchOutOfMemory:
        case kLaunchNoAssociation:
        // Only these four codes produce a message; access denied and path not found stay silent.
        case kLaunchNoDesktop: showLaunchFailure(spawned.error, language, std::nullopt); break;
        default: break;  // other codes show nothing
    }
}

void executeProgram(std::string_view commandLine, uint8_t mode, int32_t language) {
    if (mode == 1) {
        openWith(commandLine, language, 1);
        return;
    }
    const auto line = utf8From1252(commandLine);
    Spawned spawned{kLaunchFileNotFound, 0};
    if (line) {
        // program true: on Windows the first word keeps its backslashes, so C:\dir\app.exe stays
        // whole.
        const std::vector<std::string> argv = splitArguments(*line, true);
        // A blank line gives an empty argv and keeps the preset file-not-found error.
        if (!argv.empty()) spawned = spawnProgram(argv, true);
    }
    // The message shows the caller's original Windows-1252 text, not the converted one.
    if (spawned.error != 0) showLaunchFailure(spawned.error, language, commandLine);
}

}  // namespace qel
