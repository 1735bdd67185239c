// Launching with real parts: the recording program started through posix_spawnp, and a real
// desktop association (a .desktop file, a MIME glob and mimeapps.list) in temporary XDG folders.
#include "qel_util/launch/launch.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "qel/media.h"
#include "tests/support/message_recorder.h"

namespace fs = std::filesystem;

namespace {

// Path of the recording program; readRecord reads the lines it appends to QEL_RECORD_FILE.
const std::string kRecorder = QEL_RECORD_ARGS_EXE;

// A function-local static, so the global environment and each test fixture share the temporary
// root set in DesktopEnvironment::SetUp.
fs::path &desktopRoot() {
    static fs::path root;
    return root;
}

void writeFile(const fs::path &path, const std::string &text) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << text;
}

// The XDG folders must be in place before GIO is first loaded, which happens in the first test
// that opens a file: a global environment runs before every test.
class DesktopEnvironment : public ::testing::Environment {
public:
    void SetUp() override {
        // mkdtemp replaces the XXXXXX in place, so pattern then holds the created folder's name.
        char pattern[] = "/tmp/qel_launch_XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        desktopRoot() = pattern;
        const fs::path data = desktopRoot() / "data";
        const fs::path config = desktopRoot() / "config";
        // Two glob types are defined, but only x-qeltest gets a default application below, so a
        // .qelorphan file has a MIME type and no association.
        writeFile(data / "mime" / "globs2",
                  "50:application/x-qeltest:*.qeltest\n50:application/x-qelorphan:*.qelorphan\n");
        // With %f, the recorder receives "--opened" followed by the document path.
        writeFile(data / "applications" / "qeltest-recorder.desktop",
                  "[Desktop Entry]\nType=Application\nName=QEL recorder\nNoDisplay=true\n"
                  "Exec=\"" + kRecorder + "\" --opened %f\nMimeType=application/x-qeltest;\n");
        writeFile(config / "mimeapps.list",
                  "[Default Applications]\napplication/x-qeltest=qeltest-recorder.desktop\n");
        // The last argument, 1, overwrites any value inherited from the calling shell.
        setenv("XDG_DATA_HOME", data.c_str(), 1);
        setenv("XDG_CONFIG_HOME", config.c_str(), 1);
        // No system folders: no application installed on this machine can answer for a type.
        setenv("XDG_DATA_DIRS", (desktopRoot() / "system").c_str(), 1);
        setenv("XDG_CONFIG_DIRS", (desktopRoot() / "system").c_str(), 1);
    }
    // Every test's folder lives under this root, so all of them go with it.
    void TearDown() override { fs::remove_all(desktopRoot()); }
};
// The environment is registered during static initialisation, so GoogleTest runs its SetUp before
// the first test.
const auto *const kEnvironment = ::testing::AddGlobalTestEnvironment(new DesktopEnvironment);

int32_t len(std::string_view s) { return static_cast<int32_t>(s.size()); }

// The runs the recording program made, each as its list of arguments.
std::vector<std::vector<std::string>> readRecord(const fs::path &file) {
    // Each line is one run; each argument is written as its length, a colon, its bytes and a
    // blank. For example, "3:a b 1:x " gives {"a b", "x"}, even though the first argument contains
    // a blank.
    std::vector<std::vector<std::string>> runs;
    std::ifstream in(file, std::ios::binary);
    std::string line;
    while (std::getline(in, line)) {
        std::vector<std::string> args;
        std::size_t pos = 0;
        while (pos < line.size()) {
            const std::size_t colon = line.find(':', pos);
            const std::size_t n = std::stoul(line.substr(pos, colon - pos));
            args.push_back(line.substr(colon + 1, n));
            // Skip the colon, the n bytes and the blank that follows them.
            pos = colon + 1 + n + 1;  // the blank after it
        }
        runs.push_back(args);
    }
    return runs;
}

// Children of this process still there (running or not yet reaped), from /proc.
std::vector<std::string> childrenOfThisProcess() {
    std::vector<std::string> children;
    const std::string self = std::to_string(getpid());
    for (const auto &entry : fs::directory_iterator("/proc")) {
        const std::string name = entry.path().filename();
        if (name.find_first_not_of("0123456789") != std::string::npos) continue;
        std::ifstream stat(entry.path() / "stat");
        std::string text;
        std::getline(stat, text);
        // The command name in parentheses may itself contain ')' or blanks, so the search starts
        // from the last ')'. The fields after ") " are the state, then the parent pid.
        const std::size_t close = text.rfind(')');
        if (close == std::string::npos) continue;
        std::istringstream rest(text.substr(close + 2));
        std::string state, parent;
        rest >> state >> parent;
        if (parent == self) children.push_back(name + " " + state);
    }
    return children;
}

class Launch : public ::testing::Test {
protected:
    void SetUp() override {
        // Each test gets its own folder, named after the test, so records and marker files never
        // mix between tests.
        dir_ = desktopRoot() / ::testing::UnitTest::GetInstance()->current_test_info()->name();
        fs::create_directories(dir_);
        record_ = dir_ / "record.txt";
        // Set before each test so that every child started during the test inherits it and appends
        // its run here.
        setenv("QEL_RECORD_FILE", record_.c_str(), 1);
    }
    // The file is read again on each call, so the result includes runs that finished since the
    // last read.
    std::vector<std::vector<std::string>> runs() const { return readRecord(record_); }

    fs::path dir_;
    fs::path record_;
};

// ---- Splitting command lines and Exec lines ---------------------------------------------------

struct SplitCase {
    const char *line;
    std::vector<std::string> args;
};

// Single and double quotes join into one word, and nothing is expanded: $, backticks, ';', '|' and
// '>' stay literal. Inside double quotes a backslash escapes only '"', '$' and '\', so "\n" stays
// as two characters. Outside quotes a backslash escapes any character. An unclosed quote runs to
// the end of the line.
TEST(SplitCommandLine, WordsAndQuotesWithoutExpansion) {
    const SplitCase cases[] = {
        {"", {}},
        {"   \t ", {}},
        {"prog a  b", {"prog", "a", "b"}},
        {"'a b' \"c d\"", {"a b", "c d"}},
        {"x'y z'\"w\"", {"xy zw"}},
        {"'it''s'", {"its"}},
        {R"("say \"hi\" \$HOME \\ \n")", {R"(say "hi" $HOME \ \n)"}},
        {R"(a\ b \'c)", {"a b", "'c"}},
        {"'$(rm -rf x); `id` | y > z'", {"$(rm -rf x); `id` | y > z"}},
        {"$(id);echo", {"$(id);echo"}},
        {"''", {""}},
        {"\"unterminated word", {"unterminated word"}},
        {"a 'open", {"a", "open"}},
    };
    for (const SplitCase &c : cases) EXPECT_EQ(qel::splitCommandLine(c.line), c.args) << c.line;
}

struct ExecCase {
    const char *exec;
    std::vector<std::string> argv;
};

// %f and %F become the path and %U the URI. %i, %c and %k are dropped, and %% becomes %. An Exec
// with no field code gets the path appended, and an empty Exec gives no argv.
TEST(ExpandExec, FieldCodesBecomeTheFile) {
    const std::string path = "/t/a b.qeltest";
    const std::string uri = "file:///t/a%20b.qeltest";
    const ExecCase cases[] = {
        {"viewer %f", {"viewer", path}},
        {"viewer --new %U", {"viewer", "--new", uri}},
        {"\"/opt/my viewer/bin\" %F --x", {"/opt/my viewer/bin", path, "--x"}},
        {"viewer", {"viewer", path}},
        {"viewer %i %c --rate=100%% %k", {"viewer", "--rate=100%", path}},
        {"", {}},
    };
    for (const ExecCase &c : cases) EXPECT_EQ(qel::expandExec(c.exec, path, uri), c.argv) << c.exec;
}

// ---- QEL_RUN ----------------------------------------------------------------------------------

TEST_F(Launch, RunWaitsAndReturnsTheExitCode) {
    // The fifth argument, 1, waits for the program, and its exit code is returned unchanged, up to
    // 255.
    for (int code : {0, 7, 255}) {
        const std::string params = "--exit=" + std::to_string(code);
        EXPECT_EQ(QEL_RUN(kRecorder.data(), len(kRecorder), params.data(), len(params), 1, 0), code);
    }
    // Each run appends one line, so the three runs leave three records.
    EXPECT_EQ(runs().size(), 3u);
}

TEST_F(Launch, RunHandsAHostilePathOverAsOneArgument) {
    const std::string marker = (dir_ / "PWNED").string();
    const std::string hostile = "a b \"c\" 'd'; $(touch " + marker + ") `touch " + marker + "`";
    // Quoted for the split: inside '...' nothing is special, and a ' is written '"'"'.
    std::string quoted = "'";
    // Each ' inside the text becomes '"'"', which closes the quote, adds a double-quoted ' and
    // reopens it. The whole text then splits back into a single argument.
    for (char c : hostile) quoted += c == '\'' ? std::string("'\"'\"'") : std::string(1, c);
    quoted += "'";
    const std::string params = quoted + " second";
    ASSERT_EQ(QEL_RUN(kRecorder.data(), len(kRecorder), params.data(), len(params), 1, 0), 0);
    ASSERT_EQ(runs().size(), 1u);
    EXPECT_EQ(runs()[0], (std::vector<std::string>{hostile, "second"}));
    // The marker exists only if some shell ran the $(...) or backtick parts.
    EXPECT_FALSE(fs::exists(marker));
}

TEST_F(Launch, RunDoesNotCutLongCommandLines) {
    const std::string longArg(600, 'x');
    // The trailing blanks must be removed from the program name, and the 600-character argument
    // must arrive whole.
    const std::string program = kRecorder + "   ";  // trailing blanks are padding
    const std::string params = "first " + longArg;
    ASSERT_EQ(QEL_RUN(program.data(), len(program), params.data(), len(params), 1, 0), 0);
    ASSERT_EQ(runs().size(), 1u);
    EXPECT_EQ(runs()[0], (std::vector<std::string>{"first", longArg}));
}

// A missing folder and a missing file in an existing folder give different codes. An existing file
// that cannot be executed is opened as a document instead, so a .qelorphan file gives
// QEL_LAUNCH_NO_ASSOCIATION. A file used as a folder gives QEL_LAUNCH_PATH_NOT_FOUND.
TEST_F(Launch, RunFailuresGiveTheirNumbers) {
    const std::string notExecutable = (dir_ / "plain.qelorphan").string();
    writeFile(notExecutable, "data");
    const struct {
        std::string program;
        int32_t expected;
    } cases[] = {
        {"", QEL_RUN_BLANK_PROGRAM},
        {"     ", QEL_RUN_BLANK_PROGRAM},
        {"/nonexistent/program", QEL_LAUNCH_PATH_NOT_FOUND},                  // in a folder that does not exist
        {(dir_ / "no-such-program").string(), QEL_LAUNCH_FILE_NOT_FOUND},    // missing from a folder that exists
        {"qel-no-such-program-anywhere", QEL_LAUNCH_FILE_NOT_FOUND},
        {notExecutable, QEL_LAUNCH_NO_ASSOCIATION},          // a document of a type without an application
        {notExecutable + "/x", QEL_LAUNCH_PATH_NOT_FOUND},    // a file used as a folder
    };
    rt::test::MessageRecorder messages;
    for (const auto &c : cases) {
        EXPECT_EQ(QEL_RUN(c.program.data(), len(c.program), nullptr, 0, 1, 0), c.expected)
            << c.program;
    }
    // QEL_RUN reports failure only through its return value, never with a message, and none of
    // these cases starts the recorder.
    EXPECT_TRUE(messages.messages.empty());
    EXPECT_TRUE(runs().empty());
}

TEST_F(Launch, RunWithoutWaitLeavesNoChildBehind) {
    const std::string params = "--exit=3";
    // With wait 0 the call returns QEL_RUN_STARTED at once, without the exit code of 3.
    ASSERT_EQ(QEL_RUN(kRecorder.data(), len(kRecorder), params.data(), len(params), 0, 0), QEL_RUN_STARTED);
    // The program runs on its own; the library reaps it once it ends.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    // Poll every 20 ms, for up to 60 s, until the run is recorded and /proc shows no child left,
    // not even a zombie, which shows the library reaped it.
    while ((runs().empty() || !childrenOfThisProcess().empty()) &&
           std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    EXPECT_EQ(runs().size(), 1u);
    EXPECT_EQ(childrenOfThisProcess(), std::vector<std::string>{});
}

TEST_F(Launch, RunOpensADocumentWithItsApplication) {
    const std::string doc = (dir_ / "report.qeltest").string();
    writeFile(doc, "x");
    // The parameters "ignored" do not reach the associated application; it receives only its Exec
    // arguments.
    ASSERT_EQ(QEL_RUN(doc.data(), len(doc), "ignored", 7, 1, 0), 0);
    ASSERT_EQ(runs().size(), 1u);
    EXPECT_EQ(runs()[0], (std::vector<std::string>{"--opened", doc}));
}

// ---- QEL_OPEN_WITH and QEL_EXECUTE_PGM_SHARE --------------------------------------------------

TEST_F(Launch, OpenWithGivesTheHostileFileNameAsOneArgument) {
    // A file name with blanks, both kinds of quotes, $(...) and backticks, which must still reach
    // the application as one argument.
    const std::string marker = (dir_ / "PWNED").string();
    const std::string file =
        (dir_ / ("a b 'c' \"d\"; $(touch " + marker + ") `id`.qeltest")).string();
    writeFile(file, "x");
    rt::test::MessageRecorder messages;
    QEL_OPEN_WITH(file.data(), len(file), 2, 1);
    EXPECT_TRUE(messages.messages.empty());
    ASSERT_EQ(runs().size(), 1u);
    EXPECT_EQ(runs()[0], (std::vector<std::string>{"--opened", file}));
    EXPECT_FALSE(fs::exists(marker));
}

TEST_F(Launch, ExecuteInModeOneOpensTheFileAndWaits) {
    const std::string file = (dir_ / "order.qeltest").string();
    writeFile(file, "x");
    // The buffer is filled with junk first, to show that a successful call writes an empty result.
    char result[8] = "junk";
    EXPECT_EQ(QEL_EXECUTE_PGM_SHARE(file.data(), len(file), 1, 2, result, sizeof result), 0);
    // An empty result on success, with the call's own return value 0.
    EXPECT_STREQ(result, "");
    ASSERT_EQ(runs().size(), 1u);
    EXPECT_EQ(runs()[0], (std::vector<std::string>{"--opened", file}));
}

struct OpenFailure {
    const char *name;   // in the test's folder; "" for a blank name
    bool create;
    int32_t language;
    const char *caption;
    const char *text;
};

TEST_F(Launch, OpenWithFailuresAreShownInTheCallersLanguage) {
    const OpenFailure cases[] = {
        {"missing.qeltest", false, 2, "ERROR", "The specified file was not found."},
        {"missing.qeltest", false, 1, "ERREUR",
         "Le fichier sp\xE9" "cifi\xE9 n'a pas \xE9t\xE9 trouv\xE9."},
        {"", false, 2, "ERROR", "The specified file was not found."},
        {"orphan.qelorphan", true, 2, "ERROR",
         "There is no association for the specified file type."},
        {"orphan.qelorphan", true, 1, "ERREUR",
         "Il n'y a pas d'association pour le type de fichier sp\xE9" "cifi\xE9."},
    };
    for (const OpenFailure &c : cases) {
        // A name of three blanks stands for a blank name and gives the same not-found message as a
        // missing file.
        const std::string file = *c.name ? (dir_ / c.name).string() : std::string("   ");
        if (c.create) writeFile(file, "x");
        // Both modes must produce the same single message, with only an OK button.
        for (const uint8_t mode : {uint8_t{0}, uint8_t{1}}) {
            rt::test::MessageRecorder messages;
            QEL_OPEN_WITH(file.data(), len(file), c.language, mode);
            ASSERT_EQ(messages.messages.size(), 1u) << file;
            EXPECT_EQ(messages.messages[0].caption, c.caption);
            EXPECT_EQ(messages.messages[0].text, c.text);
            EXPECT_EQ(messages.messages[0].buttons, rt::Buttons::Ok);
        }
    }
    // None of the failures may start the recorder.
    EXPECT_TRUE(runs().empty());
}

TEST_F(Launch, ExecuteRunsTheCommandLineAndWaits) {
    // Mode 0 treats the text as a command line: the quoted program, then "one arg" kept as one
    // argument, then two.
    const std::string line = "\"" + kRecorder + "\" 'one arg' two";
    rt::test::MessageRecorder messages;
    // A null result buffer with capacity 0 is accepted.
    QEL_EXECUTE_PGM_SHARE(line.data(), len(line), 0, 2, nullptr, 0);
    EXPECT_TRUE(messages.messages.empty());
    ASSERT_EQ(runs().size(), 1u);  // waited for: the record is there on return
    EXPECT_EQ(runs()[0], (std::vector<std::string>{"one arg", "two"}));
}

TEST_F(Launch, ExecuteFailureShowsTheErrorAndTheCommandLine) {
    // The trailing blank is not shown: the message gives the error text, a newline, then the
    // command line without it.
    const std::string line = "/nonexistent/tool --flag ";
    for (int32_t language : {1, 2}) {
        rt::test::MessageRecorder messages;
        QEL_EXECUTE_PGM_SHARE(line.data(), len(line), 0, language, nullptr, 0);
        ASSERT_EQ(messages.messages.size(), 1u);
        // The program's folder does not exist: "path not found", as Windows says it.
        EXPECT_EQ(messages.messages[0].text,
                  (language == 1 ? "Le chemin d'acc\xE8s sp\xE9" "cifi\xE9 est introuvable."
                                 : "The specified path was not found.") +
                      std::string("\n/nonexistent/tool --flag"));
        EXPECT_EQ(messages.messages[0].caption, language == 1 ? "ERREUR" : "ERROR");
    }
}

}  // namespace
