// qel-devsim's command line: the models it plays, the options each model takes, how an option's
// value is read into the settings, and the --help text, which is made from those two tables so that
// an option cannot be taken without being documented, or documented under the wrong model.
//
//   qel-devsim MODEL [OPTION...] [ARGUMENT...]      qel-devsim --help
//
// A value follows its option as "--name VALUE" or "--name=VALUE". "-h" is --help. "--" ends the
// options of a model that takes arguments (the line scanner's readings). Every refusal is a
// UsageError whose text names the argument at fault.
#pragma once

#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "tools/devsim/animal_id_personalities.h"
#include "tools/devsim/hhp_personalities.h"
#include "tools/devsim/mcv3_personality.h"
#include "tools/devsim/personalities.h"
#include "tools/devsim/rfid_personalities.h"
#include "tools/devsim/rvsi_personalities.h"

namespace devsim::cli {

enum class Model : unsigned { LineScanner, Dl920, Rru9816, Mcv3, DataMars, Indala, Rvsi, Hhp, Display };

// A set of models, one bit each.
using Models = unsigned;
constexpr Models bit(Model m) { return 1u << static_cast<unsigned>(m); }
constexpr Models kEveryModel = (bit(Model::Display) << 1) - 1;

// What the command line sets. Each model reads only its own part; an option that several models
// take sets the part of each.
struct Settings {
    Settings();  // the defaults the help states

    Model model = Model::LineScanner;
    std::string comName = "COM1";
    std::string portsDir;              // defaultPortsDir() when not given
    LineScannerConfig scanner;         // line-scanner: round and round unless --once
    RfidReaderConfig rfid;             // dl920, rru9816
    Mcv3Config mcv3;                   // mcv3: a generated configuration unless told otherwise
    AnimalIdConfig animal;             // datamars, indala (the flavour is the model's)
    std::vector<std::string> tags;     // datamars, indala: presented once a second
    RvsiConfig rvsi;                   // rvsi
    HhpBaseConfig hhp;                 // hhp
    bool help = false;                 // --help: nothing else is looked at
};

struct ModelInfo {
    Model model;
    const char *name;  // as typed after qel-devsim
};

// Models that share a description in the help, in the order the help lists them.
struct ModelGroup {
    Models models;
    const char *about;      // what the device does
    const char *arguments;  // what its arguments are ("READING"), or nullptr: it takes none
    // Takes one argument; nullptr where the group takes none.
    void (*addArgument)(Settings &, std::string_view argument);
    const char *noArgumentsHint;  // added to the refusal of an argument, or nullptr
};

struct Option {
    const char *name;   // "--baud"
    const char *value;  // what the value is called in the help ("N"), or nullptr: no value
    Models models;      // the models that take it
    const char *meaning;
    const char *byDefault;  // what holds when the option is not given, or nullptr: nothing to say
    bool repeatable;        // every use adds one more (a tag, an answer)
    // Reads the value (empty for an option without one) into the settings; throws UsageError when
    // it is not one the option takes. nullptr for "--", which the parser itself deals with.
    void (*set)(Settings &, std::string_view name, std::string_view value);
};

std::span<const ModelInfo> models();
std::span<const ModelGroup> modelGroups();
std::span<const Option> options();

struct UsageError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// The arguments after the program name. Throws UsageError on the first one that is wrong.
Settings parse(const std::vector<std::string_view> &args);

// The --help text, every model and every option with its meaning and default.
std::string helpText();

}  // namespace devsim::cli
