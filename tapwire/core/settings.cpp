#include "tapwire/core/settings.h"

#include <algorithm>

#include "runtime/ini.h"
#include "runtime/texts.h"

namespace tapwire {
namespace {

// Names as the Windows program spells them ("Spead" and "DuplicateDelais" included): a file it
// wrote must load here, and one saved here must load there.
constexpr std::string_view kKeyboard = "KeyBoard";
constexpr std::string_view kStartWith = "Start_With";
constexpr std::string_view kEndWith = "End_With";
constexpr std::string_view kKeyDelay = "Key_Delay";  // ours: the Windows program ignores it
constexpr std::string_view kLog = "Log";
constexpr std::string_view kEnableLogging = "Enable_logging";
constexpr std::string_view kParameters = "Parameters";
constexpr std::string_view kAutoStart = "AutoStart";
constexpr std::string_view kDuplicateDelais = "DuplicateDelais";
constexpr std::string_view kCom = "Com";
constexpr std::string_view kModel = "Model";
constexpr std::string_view kSpead = "Spead";
constexpr std::string_view kTerminator = "Terminator";
constexpr std::string_view kFlowControl = "FlowControl";
constexpr std::string_view kParity = "Parity";
constexpr std::string_view kDataBits = "DataBits";
constexpr std::string_view kStopBits = "StopBits";

constexpr size_t kParityWidth = 10;

std::string equipmentSection(int row) { return "Equipment " + std::to_string(row); }

// A text field holds at most `width` characters and no trailing blanks (padding is added only
// where a fixed-width field is handed on).
std::string fieldText(std::string_view value, size_t width) {
    return std::string(rt::trimRight(value.substr(0, width)));
}

int32_t number(std::string_view value) { return rt::clampToInt32(rt::numericValue(value)); }
// A byte field keeps the low 8 bits of the number, as the Windows program's assignment does.
uint8_t byteNumber(std::string_view value) {
    return static_cast<uint8_t>(static_cast<uint64_t>(rt::numericValue(value)) & 0xFF);
}

bool sameText(std::string_view a, std::string_view b) { return rt::trimRight(a) == rt::trimRight(b); }

PortRow loadRow(const rt::IniFile &ini, int index) {
    const std::string section = equipmentSection(index);
    PortRow row;
    row.portCom = fieldText(ini.read(section, kCom), kPortComWidth);
    // Only a configured port reads its other keys: an unconfigured section is a blank row.
    if (row.portCom.empty()) return row;
    row.showModele = fieldText(ini.read(section, kModel), kModelWidth);
    row.modele = readerModelFor(row.showModele);
    row.actif = 1;
    row.portAdr = portNumberOf(row.portCom);
    row.portSpd = number(ini.read(section, kSpead));
    row.caractere = fieldText(ini.read(section, kTerminator), kTerminatorWidth);
    row.flowControl = flowControlFromFile(ini.read(section, kFlowControl));
    row.parity = fieldText(ini.read(section, kParity), kParityWidth);
    row.dataBits = byteNumber(ini.read(section, kDataBits));
    row.stopBits = byteNumber(ini.read(section, kStopBits));
    return row;
}

// Loads the file, or leaves `ini` empty and says why the file cannot be used. A text file never
// holds a NUL byte: one that does is something else under the name, and keys found in it would
// be guesswork.
std::string loadIni(rt::IniFile &ini, const std::string &path) {
    switch (ini.load(path)) {
        case rt::IniFile::LoadResult::Missing: return {};
        case rt::IniFile::LoadResult::Unreadable: return ini.loadProblem();
        case rt::IniFile::LoadResult::Loaded: break;
    }
    if (ini.serialize().find('\0') == std::string::npos) return {};
    ini = rt::IniFile();
    return "it is not a text file";
}

}  // namespace

Settings loadSettings(const std::string &path, std::string *problem) {
    rt::IniFile ini;
    // A missing file reads as empty, and so does one that cannot be used: every value is its
    // default.
    std::string why = loadIni(ini, path);
    if (problem) *problem = std::move(why);

    Settings s;
    s.glo.keyboardStartWith = fieldText(ini.read(kKeyboard, kStartWith), kKeyTextWidth);
    s.glo.keyboardEndWith = fieldText(ini.read(kKeyboard, kEndWith), kKeyTextWidth);
    s.glo.keyDelay = number(ini.read(kKeyboard, kKeyDelay, "0"));
    s.glo.logActive = number(ini.read(kLog, kEnableLogging, "0"));
    s.glo.autoStart = number(ini.read(kParameters, kAutoStart, "0"));
    s.glo.duplicateDelais = number(ini.read(kParameters, kDuplicateDelais, "0"));
    for (int i = 1; i <= kEquipmentRows; ++i) s.qparaPc.push_back(loadRow(ini, i));
    return s;
}

bool saveSettings(const std::string &path, const Settings &settings) {
    rt::IniFile ini;
    if (!loadIni(ini, path).empty()) return false;

    // The order of the writes is the order in which a missing file gets its sections and keys.
    bool ok = true;
    const auto put = [&](std::string_view section, std::string_view key, std::string_view value) {
        ok = ini.write(section, key, value) && ok;
    };
    const auto putNumber = [&](std::string_view section, std::string_view key, int64_t value) {
        put(section, key, std::to_string(value));
    };

    const GlobalSettings &g = settings.glo;
    put(kKeyboard, kStartWith, fieldText(g.keyboardStartWith, kKeyTextWidth));
    put(kKeyboard, kEndWith, fieldText(g.keyboardEndWith, kKeyTextWidth));
    // A file the Windows program wrote stays free of a key it does not know until the delay is
    // actually used.
    if (g.keyDelay != 0 || ini.hasKey(kKeyboard, kKeyDelay)) putNumber(kKeyboard, kKeyDelay, g.keyDelay);
    putNumber(kLog, kEnableLogging, g.logActive);
    putNumber(kParameters, kAutoStart, g.autoStart);
    putNumber(kParameters, kDuplicateDelais, g.duplicateDelais);

    const PortRow blank;
    for (int i = 1; i <= kEquipmentRows; ++i) {
        const size_t index = static_cast<size_t>(i - 1);
        const PortRow &row = index < settings.qparaPc.size() ? settings.qparaPc[index] : blank;
        const std::string section = equipmentSection(i);
        put(section, kCom, fieldText(row.portCom, kPortComWidth));
        put(section, kModel, fieldText(row.showModele, kModelWidth));
        putNumber(section, kSpead, row.portSpd);
        put(section, kTerminator, fieldText(row.caractere, kTerminatorWidth));
        put(section, kFlowControl, flowControlToFile(row.flowControl));
        put(section, kParity, fieldText(row.parity, kParityWidth));
        putNumber(section, kDataBits, row.dataBits);
        putNumber(section, kStopBits, row.stopBits);
    }
    return ini.save(path) && ok;
}

std::string readerModelFor(std::string_view shownModel) {
    if (sameText(shownModel, "Standard")) return "SYMBOL";
    return fieldText(shownModel, kModelWidth);
}

PortTable namedRowsByName(const PortTable &table) {
    PortTable rows;
    for (const PortRow &row : table)
        if (!rt::isBlank(row.portCom)) rows.push_back(row);
    std::stable_sort(rows.begin(), rows.end(),
                     [](const PortRow &a, const PortRow &b) { return a.portCom < b.portCom; });
    return rows;
}

int16_t portNumberOf(std::string_view portCom) {
    // Characters 4 to 6: "COM" then up to three digits; anything else there counts as 0.
    const std::string_view digits = portCom.size() > 3 ? portCom.substr(3, 3) : std::string_view{};
    return static_cast<int16_t>(rt::numericValue(digits) - 1);
}

uint8_t flowControlFromScreen(std::string_view text, uint8_t current) {
    if (sameText(text, "None")) return 0;
    if (sameText(text, "Xon/Xoff")) return 1;
    if (sameText(text, "Hardware")) return 2;
    return current;
}

std::string flowControlToScreen(uint8_t code) {
    switch (code) {
        case 1: return "Xon/Xoff";
        case 2: return "Hardware";
        default: return "None";
    }
}

std::string flowControlToFile(uint8_t code) {
    switch (code) {
        case 1: return "XON/XOFF";
        case 2: return "HARDWARE";
        default: return "NONE";  // reads back as 0, like any unknown text
    }
}

uint8_t flowControlFromFile(std::string_view value) {
    const std::string upper = rt::toUpper1252(rt::trim(value));
    if (upper == "XON/XOFF") return 1;
    if (upper == "HARDWARE") return 2;
    return 0;  // "NONE", empty, or anything else
}

std::string terminatorFromScreen(std::string_view choice, std::string_view freeText) {
    if (sameText(choice, "CR + LF")) return "13&10";
    if (sameText(choice, "Enter")) return "13";
    if (sameText(choice, "Tab")) return "9";
    // "Other", and any choice the list does not offer, take the free text.
    return fieldText(freeText, kTerminatorWidth);
}

TerminatorScreen terminatorToScreen(std::string_view caractere, bool active) {
    if (sameText(caractere, "13&10")) return {"CR + LF", ""};
    if (sameText(caractere, "13")) return {"Enter", ""};
    if (sameText(caractere, "9")) return {"Tab", ""};
    // "11" (vertical tab, what "Tab" stored once) is not Tab: shown as "Other" it stays 11, so a
    // device that does end its readings with 11 goes on reading.
    return {"Other", active ? fieldText(caractere, kTerminatorWidth) : std::string()};
}

}  // namespace tapwire
