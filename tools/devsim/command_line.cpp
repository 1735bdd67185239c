/*
 * Turns the qel-devsim arguments into Settings and writes the help text, both from the same three
 * tables. kModels maps names to models, and kGroups gives each set of models its description and
 * its handling of plain arguments. kOptions lists each option with a bitmask of the models that
 * take it and a setter that checks the value and stores it. parse() takes the model from the first
 * argument, then hands each later argument to the group's addArgument or to the matching option's
 * setter; the port-map folder falls back to defaultPortsDir() last. helpText() walks the same
 * tables, so an option added to kOptions shows up in both.
 */
#include "tools/devsim/command_line.h"

#include <algorithm>
#include <charconv>
#include <fstream>
#include <sstream>
#include <utility>

#include "tools/devsim/device.h"

namespace devsim::cli {
namespace {

// The size of the configuration an mcv3 reader sends when it is not given one.
constexpr size_t kMcv3DefaultConfigSize = 1500;

std::string quoted(std::string_view text) { return "'" + std::string(text) + "'"; }

// from_chars must consume the whole text, and the value must lie in 0..max. "12x", "" and "-3" all
// throw, as does "+5", which from_chars does not accept.
long long number(std::string_view option, std::string_view text, long long max) {
    long long value = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (text.empty() || ec != std::errc() || end != text.data() + text.size() || value < 0 || value > max)
        throw UsageError(std::string(option) + ": " + quoted(text) + " is not a number from 0 to " +
                         std::to_string(max));
    return value;
}

// "com3", "COM3" -> "COM3": the port map knows only these names.
std::string comName(std::string_view text) {
    // More than three characters are required, so "COM" alone fails. The prefix letters may be in
    // either case.
    const bool prefixed = text.size() > 3 && (text[0] == 'C' || text[0] == 'c') && (text[1] == 'O' || text[1] == 'o') &&
                          (text[2] == 'M' || text[2] == 'm');
    long long n = 0;
    if (prefixed) {
        std::string_view digits = text.substr(3);
        auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), n);
        // The digits are parsed as a number and written back, so "com007" becomes "COM7". Zero,
        // negatives, values above 65536 and trailing characters all throw.
        if (ec == std::errc() && end == digits.data() + digits.size() && n >= 1 && n <= 65536)
            return "COM" + std::to_string(n);
    }
    throw UsageError("--com: " + quoted(text) + " is not a port name like COM3");
}

std::string wholeFile(std::string_view option, const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw UsageError(std::string(option) + ": cannot read " + quoted(path));
    std::ostringstream bytes;
    // Copies through rdbuf from a binary stream, so the file's bytes reach the configuration
    // without line-end translation.
    bytes << in.rdbuf();
    return bytes.str();
}

std::string hexBytes(std::string_view option, std::string_view value) {
    auto bytes = bytesOfHex(value);
    if (!bytes) throw UsageError(std::string(option) + ": " + quoted(value) + " is not hexadecimal bytes");
    return std::move(*bytes);
}

// The check digits of an animal tag are computed from its digits: anything else would go out as a
// line no reader sends.
std::string animalTag(std::string_view value) {
    if (value.size() != 13 || !std::all_of(value.begin(), value.end(), [](char c) { return c >= '0' && c <= '9'; }))
        throw UsageError("--tag: " + quoted(value) + " is not a 13-digit tag number");
    return std::string(value);
}

HhpScanner hhpScanner(std::string_view value) {
    const size_t eq = value.find('=');
    // With no '=', substr(0, npos) is the whole text, so the 4-character rule covers both forms.
    // "AB12" and "AB12=OK" pass, while "ABC=OK" throws.
    if (value.substr(0, eq).size() != 4)
        throw UsageError("--scanner: " + quoted(value) + " is not ID[=ANSWER] with an ID of 4 characters");
    // The answer is everything after the first '=', and it is empty when there is none.
    return {std::string(value.substr(0, eq)), 1, eq == std::string_view::npos ? "" : std::string(value.substr(eq + 1))};
}

// Splits at the first '=', so LINE may itself contain '='. The same line goes into both the animal
// and the RVSI answer maps, and repeating a command appends another line to its answer.
void addAnswer(Settings &s, std::string_view value) {
    const size_t eq = value.find('=');
    if (eq == std::string_view::npos) throw UsageError("--answer: " + quoted(value) + " is not COMMAND=LINE");
    const std::string command(value.substr(0, eq));
    const std::string line(value.substr(eq + 1));
    s.animal.answers[command].push_back(line);
    s.rvsi.answers[command].push_back(line);
}

// Model sets are bitmasks, so one option or group entry can cover several models.
constexpr Models kRfid = bit(Model::Dl920) | bit(Model::Rru9816);
constexpr Models kAnimalId = bit(Model::DataMars) | bit(Model::Indala);
constexpr Models kCommand = kAnimalId | bit(Model::Rvsi) | bit(Model::Hhp) | bit(Model::Display);

// The order of this table is the order in which models are listed in help and usage lines.
const ModelInfo kModels[] = {
    {Model::LineScanner, "line-scanner"}, {Model::Dl920, "dl920"},   {Model::Rru9816, "rru9816"},
    {Model::Mcv3, "mcv3"},                {Model::DataMars, "datamars"}, {Model::Indala, "indala"},
    {Model::Rvsi, "rvsi"},                {Model::Hhp, "hhp"},       {Model::Display, "display"},
};

// groupOf() takes the first group whose mask holds a model, so a model in two entries would only
// ever get the first. A null addArgument makes plain arguments an error, and noArgumentsHint is
// added to that message.
const ModelGroup kGroups[] = {
    {bit(Model::LineScanner),
     "A line scanner: every reading goes out followed by the terminator. READING arguments are sent in turn, one "
     "per interval, over and over (once with --once); without them every line typed on standard input is sent as "
     "one reading, and end of input ends the program once the host has read them (or 3 seconds later).",
     "READING", [](Settings &s, std::string_view reading) { s.scanner.readings.emplace_back(reading); }, nullptr},
    {kRfid,
     "A UHF RFID reader of the DL920 or RRU9816 family: answers each inventory frame with the tags given, and "
     "(rru9816) each read frame with the addressed tag's TID. Frames with a wrong CRC are reported and not "
     "answered.",
     nullptr, nullptr, "tags are given with --tag"},
    {bit(Model::Mcv3),
     "An MC V3 bar-code reader: answers the host commands \"||>GET ...\" (serial number, firmware version, trigger "
     "type, aiming light), takes \"||>SET ...\" and \"||>REBOOT\", and answers \"||>CONFIG.SEND\" with its "
     "configuration: a line with the byte count, then the bytes. It reports every command it receives.",
     nullptr, nullptr, nullptr},
    {kCommand,
     "An animal-identification reader (datamars, indala), an RVSI reader, an HHP base station or a text display; "
     "it reports every byte it receives.",
     nullptr, nullptr, nullptr},
};

// findOption() takes the first entry with both the name and the model's bit. Names may therefore
// repeat when their model sets do not overlap, as the two --tag entries do. The entry with a null
// setter, "--", ends option parsing.
const Option kOptions[] = {
    // Every model.
    {"--com", "NAME", kEveryModel, "COM port name to register", "COM1", false,
     [](Settings &s, auto, auto value) { s.comName = comName(value); }},
    {"--ports-dir", "DIR", kEveryModel, "port-map folder",
     "$QEL_PORTS_DIR, else $XDG_CONFIG_HOME/qel/ports, else ~/.config/qel/ports", false,
     [](Settings &s, auto, auto value) {
         if (value.empty()) throw UsageError("--ports-dir: empty folder name");
         s.portsDir = value;
     }},
    {"--help", nullptr, kEveryModel, "this text (also -h)", nullptr, false,
     [](Settings &s, auto, auto) { s.help = true; }},
    // Pace and pieces, for the models that send on their own or answer.
    {"--terminator", "CODES", bit(Model::LineScanner), "decimal byte codes joined by '&'; 0 = none",
     "13&10, CR LF", false,
     [](Settings &s, auto, auto value) {
         auto bytes = parseTerminatorCodes(value);
         if (!bytes)
             throw UsageError("--terminator: " + quoted(value) + " is not a list of decimal codes like 13&10");
         s.scanner.terminator = std::move(*bytes);
     }},
    {"--interval-ms", "N", bit(Model::LineScanner), "time from one reading to the next", "1000", false,
     [](Settings &s, auto name, auto value) {
         // The cap is one day in milliseconds, 86,400,000.
         s.scanner.interval = std::chrono::milliseconds(number(name, value, 24LL * 3600 * 1000));
     }},
    {"--baud", "N", bit(Model::LineScanner) | bit(Model::Mcv3), "pace the bytes as a line at N baud would",
     "0, no pacing", false,
     [](Settings &s, auto name, auto value) {
         // One value is stored into both the line-scanner and the MC V3 settings.
         s.scanner.baud = s.mcv3.baud = static_cast<int>(number(name, value, 4'000'000));
     }},
    {"--chunk", "N", bit(Model::LineScanner) | kRfid | bit(Model::Mcv3),
     "send each line, reply or answer in pieces of N bytes", "0, whole", false,
     [](Settings &s, auto name, auto value) {
         s.scanner.chunkSize = s.rfid.chunkSize = s.mcv3.chunkSize = static_cast<size_t>(number(name, value, 1 << 20));
     }},
    {"--once", nullptr, bit(Model::LineScanner),
     "send the READING arguments once, then stay attached until interrupted", nullptr, false,
     [](Settings &s, auto, auto) { s.scanner.loop = false; }},
    {"--", nullptr, bit(Model::LineScanner), "everything after it is a READING, even when it starts with '-'",
     nullptr, false, nullptr},
    // RFID readers.
    {"--tag", "EPC[=ANSWER]", kRfid,
     "a tag in the field, EPC in hexadecimal; ANSWER is what a TID read gets: TID bytes in hexadecimal, fa, fb, "
     "err:XX (an error status), none (no answer); without it, fb. Repeat for more tags",
     nullptr, true,
     [](Settings &s, auto, auto value) {
         auto tag = parseRfidTag(value);
         if (!tag)
             throw UsageError("--tag: " + quoted(value) + " is not EPC[=TID|fa|fb|err:XX|none] in hexadecimal");
         s.rfid.tags.push_back(std::move(*tag));
     }},
    {"--inventory-error", "XX", kRfid, "answer inventories with status XX (hexadecimal) and no tag data", nullptr,
     false,
     [](Settings &s, auto name, auto value) {
         const std::string code = hexBytes(name, value);
         // hexBytes accepts any number of bytes, so the one-byte rule is checked here: "0e" passes
         // and "0e0f" throws.
         if (code.size() != 1) throw UsageError("--inventory-error: " + quoted(value) + " is not one hexadecimal byte");
         s.rfid.inventoryError = static_cast<uint8_t>(code[0]);
     }},
    {"--chunk-gap-ms", "N", kRfid, "idle time between two pieces", "0", false,
     [](Settings &s, auto name, auto value) {
         s.rfid.chunkGap = std::chrono::milliseconds(number(name, value, 60 * 1000));
     }},
    {"--before", "HEX", kRfid, "stray bytes sent before each reply", nullptr, false,
     [](Settings &s, auto name, auto value) { s.rfid.before = hexBytes(name, value); }},
    {"--after", "HEX", kRfid, "stray bytes sent after each reply", nullptr, false,
     [](Settings &s, auto name, auto value) { s.rfid.after = hexBytes(name, value); }},
    {"--bad-crc", nullptr, kRfid, "replies carry a wrong CRC", nullptr, false,
     [](Settings &s, auto, auto) { s.rfid.badCrc = true; }},
    {"--silent", nullptr, kRfid | bit(Model::Mcv3), "record what the host sends, never answer", nullptr, false,
     [](Settings &s, auto, auto) { s.rfid.silent = s.mcv3.silent = true; }},
    // MC V3 reader.
    {"--serial", "TEXT", bit(Model::Mcv3), "serial number", "MC3-0012345", false,
     [](Settings &s, auto, auto value) { s.mcv3.serialNumber = value; }},
    {"--firmware", "TEXT", bit(Model::Mcv3), "firmware version", "3.4.1", false,
     [](Settings &s, auto, auto value) { s.mcv3.firmwareVersion = value; }},
    {"--config-file", "FILE", bit(Model::Mcv3), "the configuration sent, from this file", nullptr, false,
     [](Settings &s, auto name, auto value) { s.mcv3.configuration = wholeFile(name, std::string(value)); }},
    {"--config-size", "N", bit(Model::Mcv3), "a generated configuration of N bytes", "1500", false,
     [](Settings &s, auto name, auto value) {
         // This option and --config-file write the same field, so whichever comes later on the
         // command line wins.
         s.mcv3.configuration = mcv3SampleConfiguration(static_cast<size_t>(number(name, value, 100'000'000)));
     }},
    {"--stop-after", "N", bit(Model::Mcv3), "send only N bytes of the configuration (the header still says all)",
     nullptr, false,
     [](Settings &s, auto name, auto value) {
         s.mcv3.configStopAfter = static_cast<size_t>(number(name, value, 100'000'000));
     }},
    {"--header", "TEXT", bit(Model::Mcv3), "announce TEXT as the byte count instead of the true size", nullptr,
     false, [](Settings &s, auto, auto value) { s.mcv3.configHeader = std::string(value); }},
    {"--answer-delay-ms", "N", bit(Model::Mcv3), "idle time before each answer", "0", false,
     [](Settings &s, auto name, auto value) {
         s.mcv3.answerDelay = std::chrono::milliseconds(number(name, value, 60 * 1000));
     }},
    // Text-command devices.
    {"--answer", "CMD=LINE", kAnimalId | bit(Model::Rvsi), "answer CMD with LINE; repeat for more lines", nullptr,
     true, [](Settings &s, auto, auto value) { addAnswer(s, value); }},
    {"--tag", "NUMBER13", kAnimalId, "a 13-digit tag, sent every second with its check digits", nullptr, true,
     [](Settings &s, auto, auto value) { s.tags.push_back(animalTag(value)); }},
    {"--scanner", "ID[=ANSWER]", bit(Model::Hhp), "a joined scanner (an ID of 4 characters) and its consult answer",
     nullptr, true, [](Settings &s, auto, auto value) { s.hhp.scanners.push_back(hhpScanner(value)); }},
};

const ModelInfo *findModel(std::string_view name) {
    for (const ModelInfo &m : kModels)
        if (name == m.name) return &m;
    return nullptr;
}

const ModelGroup &groupOf(Model model) {
    for (const ModelGroup &g : kGroups)
        if ((g.models & bit(model)) != 0) return g;
    // Reached only when no kGroups entry holds the model. Every model in kModels is in a group, so
    // no argument can cause this, and it throws logic_error rather than UsageError.
    throw std::logic_error("a model without a group");
}

const Option *findOption(std::string_view name, Model model) {
    for (const Option &o : kOptions)
        if (name == o.name && (o.models & bit(model)) != 0) return &o;
    return nullptr;
}

// ---- The help text ----

constexpr size_t kWidth = 100;
constexpr size_t kMeaningColumn = 21;

// Splits at single blanks and drops the empty pieces that runs of blanks leave, so "a  b" gives
// {"a", "b"}. Moving `at` past the final position ends the loop.
std::vector<std::string> words(std::string_view text) {
    std::vector<std::string> out;
    for (size_t at = 0; at < text.size();) {
        const size_t blank = std::min(text.find(' ', at), text.size());
        if (blank > at) out.emplace_back(text.substr(at, blank - at));
        at = blank + 1;
    }
    return out;
}

// Appends `items` to `out`, whose last line is `column` characters long so far, separated by blanks
// and cut into lines no wider than the help; each new line starts `indent` blanks in. Ends the line.
void wrap(std::string &out, const std::vector<std::string> &items, size_t column, size_t indent) {
    bool first = true;
    for (const std::string &item : items) {
        // A word moves to a new line when the word plus its separating blank would pass kWidth. At
        // column 95, a 5-letter word needs 101, so it starts the next line at `indent`. The first
        // item never moves, and a word longer than a line is not cut.
        if (!first && column + 1 + item.size() > kWidth) {
            out += "\n" + std::string(indent, ' ');
            column = indent;
        } else if (!first) {
            out += ' ';
            ++column;
        }
        out += item;
        column += item.size();
        first = false;
    }
    out += '\n';
}

// The names of the models in `set`, in table order, joined by `separator`.
std::string modelNames(Models set, std::string_view separator) {
    std::string out;
    for (const ModelInfo &m : kModels) {
        if ((set & bit(m.model)) == 0) continue;
        if (!out.empty()) out += separator;
        out += m.name;
    }
    return out;
}

std::string synopsis(const Option &o) { return o.value ? std::string(o.name) + " " + o.value : o.name; }

// One option under the models of `group`, with the models it is for when not all of them take it.
void describe(std::string &out, const Option &o, Models group) {
    std::string head = "  " + synopsis(o);
    // Pads the head out to kMeaningColumn when at least two blanks fit, and otherwise adds just
    // two. "  --com NAME" (12 characters) gets 9 blanks. "  --answer-delay-ms N" (21) gets 2, so
    // its meaning starts at 23 while wrapped lines still start at 21.
    head += std::string(head.size() + 2 <= kMeaningColumn ? kMeaningColumn - head.size() : 2, ' ');
    std::string meaning = o.meaning;
    // The models are named only when the option skips part of the group. Under the command-device
    // group, --answer (not for hhp or display) gets the prefix "(datamars, indala, rvsi) ".
    if ((group & ~o.models) != 0) meaning = "(" + modelNames(o.models & group, ", ") + ") " + meaning;
    if (o.byDefault) meaning += std::string(" (default ") + o.byDefault + ")";
    out += head;
    wrap(out, words(meaning), head.size(), kMeaningColumn);
}

void usageLine(std::string &out, const ModelGroup &g) {
    const std::string start = "usage: qel-devsim " + modelNames(g.models, "|");
    std::vector<std::string> items;
    for (const Option &o : kOptions) {
        // Options with no setter are left out, which drops "--". It is added back below as "[--]"
        // only when the group takes plain arguments. Every-model options pass the mask test, so
        // they appear in each usage line.
        if ((o.models & g.models) == 0 || o.set == nullptr) continue;
        items.push_back("[" + synopsis(o) + "]" + (o.repeatable ? "..." : ""));
    }
    if (g.arguments) {
        items.emplace_back("[--]");
        items.push_back(std::string("[") + g.arguments + "...]");
    }
    out += start + " ";
    // Continuation lines start under the first option, one blank past the model names.
    wrap(out, items, start.size() + 1, start.size() + 1);
}

}  // namespace

Settings::Settings() {
    // The line scanner repeats its readings unless --once clears this. An MC V3 reader has a
    // generated configuration even when neither --config-file nor --config-size is given.
    scanner.loop = true;
    mcv3.configuration = mcv3SampleConfiguration(kMcv3DefaultConfigSize);
}

std::span<const ModelInfo> models() { return kModels; }
std::span<const ModelGroup> modelGroups() { return kGroups; }
std::span<const Option> options() { return kOptions; }

Settings parse(const std::vector<std::string_view> &args) {
    Settings s;
    // --help or -h as the first argument returns before any model is required.
    if (!args.empty() && (args[0] == "--help" || args[0] == "-h")) {
        s.help = true;
        return s;
    }
    if (args.empty()) throw UsageError("no device model given");
    const ModelInfo *model = findModel(args[0]);
    if (model == nullptr) throw UsageError("unknown device model " + quoted(args[0]));
    s.model = model->model;
    const ModelGroup &group = groupOf(s.model);

    bool onlyArguments = false;
    // Parsing stops as soon as --help is set, so arguments after it go unchecked; those before it
    // have already been validated.
    for (size_t i = 1; i < args.size() && !s.help; ++i) {
        const std::string_view arg = args[i];
        // These count as plain arguments: anything not starting with '-', an empty argument, a
        // lone "-", and everything after "--".
        if (onlyArguments || arg.empty() || arg[0] != '-' || arg == "-") {
            if (group.addArgument == nullptr)
                throw UsageError("unexpected argument " + quoted(arg) +
                                 (group.noArgumentsHint ? std::string(" (") + group.noArgumentsHint + ")" : ""));
            group.addArgument(s, arg);
            continue;
        }
        const size_t eq = arg.find('=');
        // The name is the part before any '=', so "--baud=9600" looks up "--baud" with the value
        // "9600". Of the single-dash forms only "-h" is mapped; "-x" reaches findOption and is
        // reported as unknown.
        const std::string_view name = arg == "-h" ? "--help" : arg.substr(0, eq);
        const Option *option = findOption(name, s.model);
        if (option == nullptr) throw UsageError("unknown option " + quoted(arg) + " for " + model->name);
        std::string_view value;
        if (option->value == nullptr) {
            if (eq != std::string_view::npos) throw UsageError(std::string(name) + " takes no value");
        } else if (eq != std::string_view::npos) {
            value = arg.substr(eq + 1);
        } else if (i + 1 == args.size()) {
            throw UsageError(std::string(name) + " needs a value");
        } else {
            // The next argument is taken as the value whatever it looks like. "--before --after"
            // therefore hands "--after" to --before's setter.
            value = args[++i];
        }
        if (option->set == nullptr)  // "--"
            onlyArguments = true;
        else
            option->set(s, name, value);
    }
    // --ports-dir rejects an empty folder name, so an empty portsDir here means the option was not
    // given.
    if (s.portsDir.empty()) s.portsDir = defaultPortsDir();
    return s;
}

std::string helpText() {
    std::string out = "usage: qel-devsim MODEL [OPTION...] [ARGUMENT...]\n       qel-devsim --help\n\n";
    wrap(out,
         words("Opens a pseudo-terminal, registers it as a COM port in the port-map folder and behaves as a device "
               "of MODEL (" + modelNames(kEveryModel, ", ") +
               ") until Ctrl-C or SIGTERM; the port-map entry is removed on the way out. SIGUSR1 unplugs the device "
               "(the entry goes, as with a pulled USB adapter) and the next SIGUSR1 plugs it in again under the "
               "same COM name. A value follows its option "
               "after a blank or an equals sign: --baud 9600 or --baud=9600."),
         0, 0);
    out += "\nOptions of every model:\n";
    for (const Option &o : kOptions)
        if (o.models == kEveryModel) describe(out, o, kEveryModel);
    for (const ModelGroup &g : kGroups) {
        out += "\n";
        usageLine(out, g);
        out += "\n";
        wrap(out, words(g.about), 0, 0);
        out += "\n";
        for (const Option &o : kOptions)
            if ((o.models & g.models) != 0 && o.models != kEveryModel) describe(out, o, g.models);
    }
    return out;
}

}  // namespace devsim::cli
