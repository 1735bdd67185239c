// qel-devsim as a user runs it: a child process, watched through its standard streams, with the
// host side opened through the port-map entry it announces.
#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <functional>
#include <optional>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/devsim_cli.h"
#include "tests/support/devsim_fixture.h"
#include "tools/devsim/command_line.h"

namespace {

using namespace std::chrono_literals;
using ::testing::HasSubstr;
using devsim_test::Cli;
using devsim_test::hasLine;
using devsim_test::readUntil;
namespace cli = devsim::cli;

// Every wait below takes this bound; a passing run returns long before it.
constexpr std::chrono::milliseconds kBound = 10s;  // only reached when something is broken

// lstat, not stat, so the entry counts while it exists even when the pty it links to is already
// gone.
bool exists(const std::string &path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0;
}

using devsim_Cli = DevsimTest;

TEST_F(devsim_Cli, TypedLinesBecomeReadingsUntilEndOfInput) {
    // No --ports-dir: the fixture's QEL_PORTS_DIR is the default.
    Cli cli({"line-scanner", "--com", "com7"});
    ASSERT_TRUE(cli.started());
    // Waits for the first whole line, the announcement parsed below.
    ASSERT_TRUE(cli.waitOutput([](const std::string &out) { return out.find('\n') != std::string::npos; }));
    std::smatch m;
    const std::string first = cli.output().substr(0, cli.output().find('\n'));
    // m[1] captures the pty path and m[2] the ports folder; the entry's link target must equal
    // m[1].
    ASSERT_TRUE(std::regex_match(first, m, std::regex("qel-devsim: line scanner on (/dev/pts/[0-9]+), registered as COM7 in (.*)")))
        << first;
    EXPECT_EQ(m[2].str(), portsDir());
    const std::string entry = portsDir() + "/COM7";
    // readlink writes no terminating zero; the buffer is zeroed and the length capped one short,
    // so target stays terminated.
    char target[256] = {};
    ASSERT_GT(::readlink(entry.c_str(), target, sizeof target - 1), 0);
    EXPECT_EQ(m[1].str(), target);

    // O_NONBLOCK lets readUntil poll without hanging, and O_NOCTTY keeps the pty from becoming the
    // test's controlling terminal.
    const int host = ::open(entry.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(host, 0);
    cli.type("4711\n");
    std::string got;
    // "4711\n" typed arrives as "4711\r\n": 6 bytes, hence size() >= 6.
    EXPECT_TRUE(readUntil(host, got, [](const std::string &s) { return s.size() >= 6; }, kBound));
    EXPECT_EQ(got, "4711\r\n");
    // The host side writes 'A' and CR; the simulator logs what it got in hex as "41 0D".
    ASSERT_EQ(::write(host, "A\x0D", 2), 2);
    EXPECT_TRUE(cli.waitOutput(hasLine("host sent: 41 0D")));
    EXPECT_THAT(cli.output(), HasSubstr("\nsent: 4711\n"));

    // The last line is sent at end of input, and the simulator stays until the host has read it.
    cli.type("last-without-newline");
    cli.closeStdin();
    got.clear();
    // 22 bytes are the 20 characters plus CR LF; the result is left unchecked because the
    // comparison below reports any shortfall.
    readUntil(host, got, [](const std::string &s) { return s.size() >= 22; }, kBound);
    EXPECT_EQ(got, "last-without-newline\r\n");
    EXPECT_EQ(cli.exitStatus(), 0) << cli.errors();
    ::close(host);
    // Once the simulator has exited, its port-map entry is gone.
    EXPECT_FALSE(exists(entry));
}

TEST_F(devsim_Cli, TermSignalEndsItAndRemovesTheEntry) {
    // The entry goes under a subfolder; with no --com the port is COM1 (checked below), and "123"
    // is the one reading sent with terminator 3.
    Cli cli({"line-scanner", "--ports-dir", portsDir() + "/elsewhere", "--interval-ms", "5", "--terminator", "3", "123"});
    ASSERT_TRUE(cli.started());
    ASSERT_TRUE(cli.waitOutput(hasLine("sent: 123")));
    EXPECT_TRUE(exists(portsDir() + "/elsewhere/COM1"));
    ::kill(cli.pid(), SIGTERM);
    // SIGTERM ends the simulator with status 0 and its entry removed.
    EXPECT_EQ(cli.exitStatus(), 0) << cli.errors();
    EXPECT_FALSE(exists(portsDir() + "/elsewhere/COM1"));
}

TEST_F(devsim_Cli, UserSignalUnplugsAndPlugsInAgainUnderTheSameName) {
    Cli cli({"line-scanner", "--com", "COM4"});
    ASSERT_TRUE(cli.started());
    ASSERT_TRUE(cli.waitOutput(hasLine("registered as COM4 in " + portsDir())));
    const std::string entry = portsDir() + "/COM4";
    const int before = ::open(entry.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(before, 0);

    ::kill(cli.pid(), SIGUSR1);
    ASSERT_TRUE(cli.waitOutput(hasLine("qel-devsim: unplugged COM4; SIGUSR1 plugs it in again")));
    EXPECT_FALSE(exists(entry));
    // Only POLLIN is asked for, yet poll reports POLLHUP or POLLERR in revents when the line
    // vanishes; 1 means the one descriptor is ready.
    pollfd hangUp{before, POLLIN, 0};
    ASSERT_EQ(::poll(&hangUp, 1, static_cast<int>(kBound.count())), 1);
    EXPECT_NE(hangUp.revents & (POLLHUP | POLLERR), 0) << "the host's line is gone";
    ::close(before);

    ::kill(cli.pid(), SIGUSR1);
    // Two announcements are the first one and the one after plugging in again; the trailing
    // newline makes sure the second line is complete before the entry is opened.
    const auto announcements = [](const std::string &out) {
        size_t n = 0;
        for (size_t at = out.find("registered as COM4"); at != std::string::npos; at = out.find("registered as COM4", at + 1)) ++n;
        return n == 2 && out.back() == '\n';
    };
    ASSERT_TRUE(cli.waitOutput(announcements)) << cli.output();
    // A fresh open is needed: the old descriptor was hung up and closed.
    const int host = ::open(entry.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(host, 0);
    cli.type("AGAIN\n");
    std::string got;
    // 7 bytes are "AGAIN" plus CR LF.
    EXPECT_TRUE(readUntil(host, got, [](const std::string &s) { return s.size() >= 7; }, kBound));
    EXPECT_EQ(got, "AGAIN\r\n");
    ::close(host);
    ::kill(cli.pid(), SIGTERM);
    EXPECT_EQ(cli.exitStatus(), 0) << cli.errors();
    EXPECT_FALSE(exists(entry));
}

// One refused command line: name labels the case, args are passed to the simulator, and message
// must appear in its error output.
struct BadArgsRow {
    const char *name;
    std::vector<std::string> args;
    const char *message;
};

// Failing rows are printed by name instead of as raw bytes.
void PrintTo(const BadArgsRow &row, std::ostream *os) { *os << row.name; }

class BadArguments : public DevsimTest, public ::testing::WithParamInterface<BadArgsRow> {};

TEST_P(BadArguments, AreRefusedWithAMessage) {
    Cli cli(GetParam().args);
    ASSERT_TRUE(cli.started());
    // Refused arguments give exit status 2 and print nothing on standard output.
    EXPECT_EQ(cli.exitStatus(), 2);
    EXPECT_THAT(cli.errors(), HasSubstr(GetParam().message));
    EXPECT_EQ(cli.output(), "");
}

INSTANTIATE_TEST_SUITE_P(
    devsim, BadArguments,
    ::testing::Values(BadArgsRow{"NoModel", {}, "no device model given"},
                      BadArgsRow{"UnknownModel", {"rfid-reader"}, "unknown device model 'rfid-reader'"},
                      BadArgsRow{"UnknownOption", {"line-scanner", "--bogus"}, "unknown option '--bogus'"},
                      BadArgsRow{"BadNumber", {"line-scanner", "--baud", "fast"}, "--baud: 'fast' is not a number"},
                      BadArgsRow{"MissingValue", {"line-scanner", "--chunk"}, "--chunk needs a value"},
                      BadArgsRow{"BadTerminator", {"line-scanner", "--terminator=13&x"}, "--terminator: '13&x'"},
                      BadArgsRow{"BadComName", {"line-scanner", "--com", "LPT1"}, "--com: 'LPT1' is not a port name"},
                      BadArgsRow{"OptionOfAnotherModel", {"mcv3", "--once"}, "unknown option '--once' for mcv3"},
                      BadArgsRow{"UnknownCommandModelOption", {"display", "--bogus", "x"},
                                 "unknown option '--bogus' for display"},
                      BadArgsRow{"MissingRfidValue", {"rru9816", "--tag"}, "--tag needs a value"},
                      BadArgsRow{"MissingCommandModelValue", {"hhp", "--scanner"}, "--scanner needs a value"},
                      BadArgsRow{"ValueOfAFlag", {"line-scanner", "--once=yes"}, "--once takes no value"},
                      BadArgsRow{"ArgumentOfAModelWithoutArguments", {"dl920", "A1A2"}, "unexpected argument 'A1A2'"},
                      BadArgsRow{"BadAnswer", {"rvsi", "--answer", "STATUS"}, "--answer: 'STATUS' is not COMMAND=LINE"},
                      BadArgsRow{"ShortScannerId", {"hhp", "--scanner", "ABC=x"}, "--scanner: 'ABC=x' is not ID"},
                      // Its check digits are computed from its digits: letters would make a line no reader sends.
                      BadArgsRow{"AnimalTagWithLetters", {"datamars", "--tag", "12345678901AB"},
                                 "--tag: '12345678901AB' is not a 13-digit tag number"}),
    [](const auto &row) { return std::string(row.param.name); });

}  // namespace

namespace devsim::cli {
// Declared in devsim::cli so gtest finds it through argument-dependent lookup when printing a
// ModelInfo.
void PrintTo(const ModelInfo &m, std::ostream *os) { *os << m.name; }
}  // namespace devsim::cli

namespace {

// The help and the parser are made from one table; each row must reach the user under its model.
class EveryModel : public ::testing::TestWithParam<cli::ModelInfo> {};

// Whitespace runs folded into one blank, so that wrapped text compares as written.
std::string folded(const std::string &text) {
    // Every run of blanks and newlines becomes one blank: "a \n b" gives "a b" ('a', one ' ', the
    // next two skipped, 'b'); tabs and other whitespace stay as they are.
    std::string out;
    for (char c : text) {
        const bool blank = c == ' ' || c == '\n';
        if (!blank || out.empty() || out.back() != ' ') out.push_back(blank ? ' ' : c);
    }
    return out;
}

// An option with a value reads as its name, a blank and the value; one without is its name alone.
std::string synopsis(const cli::Option &o) { return o.value ? std::string(o.name) + " " + o.value : o.name; }

// A part of the help: its first paragraph (for a model, the usage line) and its last (the options).
struct HelpSection {
    std::string head, options;
};

// The help cut at its usage lines: first what every model takes, then one section per usage line.
std::vector<HelpSection> helpSections(const std::string &help) {
    // Starting with one empty text collects the lines before the first model's usage line, the
    // general "usage: qel-devsim MODEL" included, into sections.front().
    std::vector<std::string> texts{""};
    std::istringstream lines(help);
    for (std::string line; std::getline(lines, line);) {
        const bool usage = line.starts_with("usage: qel-devsim ") && !line.starts_with("usage: qel-devsim MODEL");
        if (usage) texts.emplace_back();
        texts.back() += line + "\n";
    }
    std::vector<HelpSection> out;
    for (std::string &text : texts) {
        while (text.ends_with("\n")) text.pop_back();
        // head runs up to the first blank line and options start after the last one, so a
        // section's middle paragraphs are in neither.
        out.push_back({text.substr(0, text.find("\n\n")), text.substr(text.rfind("\n\n") + 2)});
    }
    return out;
}

TEST_P(EveryModel, HelpListsEachOfItsOptionsWithMeaningAndDefault) {
    const std::string model = GetParam().name;
    Cli cli({model, "--help"});
    ASSERT_TRUE(cli.started());
    EXPECT_EQ(cli.exitStatus(), 0) << cli.errors();
    const std::vector<HelpSection> sections = helpSections(cli.output());
    const HelpSection *own = nullptr;
    for (const HelpSection &section : sections) {
        const std::string usage = "usage: qel-devsim ";
        if (!section.head.starts_with(usage)) continue;
        // The model names are the word after the prefix, joined by '|'; wrapping both sides in '|'
        // matches whole names only, so one model cannot match inside a longer name.
        const size_t end = section.head.find(' ', usage.size());
        const std::string names = section.head.substr(usage.size(), end - usage.size());
        if (("|" + names + "|").find("|" + model + "|") == std::string::npos) continue;
        // Each model must be named under exactly one usage line.
        EXPECT_EQ(own, nullptr) << model << " under two usage lines";
        own = &section;
    }
    ASSERT_NE(own, nullptr) << "no usage line for " << model << " in\n" << cli.output();

    for (const cli::Option &o : cli::options()) {
        // models is a bit mask of the models an option applies to; options this model does not
        // take are skipped.
        if ((o.models & cli::bit(GetParam().model)) == 0) continue;
        SCOPED_TRACE(o.name);
        // Each option the model takes appears in its usage line in brackets.
        EXPECT_THAT(folded(own->head), HasSubstr("[" + synopsis(o) + "]"));
        // An option of every model is told once, ahead of the models.
        const std::string list = folded(o.models == cli::kEveryModel ? sections.front().options : own->options);
        // Surrounding blanks keep one option's synopsis from matching the start of a longer one.
        const size_t at = list.find(" " + synopsis(o) + " ");
        ASSERT_NE(at, std::string::npos) << list;
        // Skips the synopsis and its two blanks, leaving the text that describes the option.
        std::string said = list.substr(at + synopsis(o).size() + 2);
        // An option only some models of the group take names those that do.
        if (said.starts_with("(")) {
            EXPECT_THAT(said.substr(0, said.find(')')), HasSubstr(model));
            said.erase(0, said.find(") ") + 2);
        }
        // The meaning, followed by " (default X)" when the option has a default.
        const std::string expected =
            std::string(o.meaning) + (o.byDefault ? std::string(" (default ") + o.byDefault + ")" : "");
        EXPECT_TRUE(said.starts_with(expected)) << said;
    }
}

TEST_P(EveryModel, TakesAValueAfterABlankOrAnEqualsSign) {
    const std::string model = GetParam().name;
    for (const std::vector<std::string_view> &args :
         {std::vector<std::string_view>{model, "--com=com4", "--ports-dir=/tmp/x"},
          std::vector<std::string_view>{model, "--com", "com4", "--ports-dir", "/tmp/x"}}) {
        // The lower-case "com4" comes back as "COM4", in both spellings of the options.
        const cli::Settings s = cli::parse(args);
        EXPECT_EQ(s.model, GetParam().model);
        EXPECT_EQ(s.comName, "COM4");
        EXPECT_EQ(s.portsDir, "/tmp/x");
    }
}

INSTANTIATE_TEST_SUITE_P(devsim, EveryModel, ::testing::ValuesIn(cli::models().begin(), cli::models().end()),
                         [](const auto &row) {
                             std::string name = row.param.name;
                             // gtest's parameter names take only letters, digits and underscores,
                             // so each '-' of a model name becomes '_'.
                             std::replace(name.begin(), name.end(), '-', '_');
                             return name;
                         });

}  // namespace
