// Tapwire's settings: the keyboard and general values and the port table, kept in RS232.ini in the
// current directory. The file is read and written with private-profile semantics, so a file
// written by the Windows program loads unchanged and the reverse.
//
// Texts are Windows-1252 bytes, held without padding and cut to their field width; a fixed-width
// field is padded with blanks only where it is handed on (the reader's model and terminator).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace tapwire {

// Field widths (characters a field can hold).
constexpr size_t kPortComWidth = 5;
constexpr size_t kModelWidth = 20;
constexpr size_t kTerminatorWidth = 10;
constexpr size_t kKeyTextWidth = 20;
constexpr int kEquipmentRows = 5;

// The keyboard and general settings.
struct GlobalSettings {
    std::string keyboardStartWith;  // GLO:KEYBOARD_START_WITH: prefix key text ("<13>", "27", "")
    std::string keyboardEndWith;    // GLO:KEYBOARD_END_WITH: suffix key text
    int32_t logActive = 0;          // GLO:LOGACTIVE: 1 = write the activity log file
    int32_t autoStart = 0;          // GLO:AUTOSTART: 1 = start reading at start-up
    int32_t duplicateDelais = 0;    // GLO:DUPLICATEDELAIS: duplicate window, seconds
    int32_t keyDelay = 0;           // milliseconds between key events; 0 = as fast as in step

    friend bool operator==(const GlobalSettings &, const GlobalSettings &) = default;
};

// One configured serial port (an "equipment").
struct PortRow {
    std::string portCom;       // PORTCOM: "COM3"; empty = row not configured
    std::string showModele;    // SHOWMODELE: model as shown and stored ("Standard", ...)
    std::string modele;        // MODELE: model handed to the reader ("SYMBOL" for "Standard")
    std::string description;   // DESCRIPTION: not used
    int32_t seqLecteur = 0;    // SEQ_LECTEUR: not used
    int16_t portAdr = 0;       // PORTADR: port number, COM1 = 0
    int32_t portSpd = 0;       // PORTSPD: bits per second
    std::string caractere;     // CARACTERE: terminator codes ("13&10") or free text
    uint8_t flowControl = 0;   // FLOWCONTROL: 0 none, 1 Xon/Xoff, 2 hardware
    std::string parity;        // PARITY: "Even", "Odd", "None", "Mark", "Space"
    uint8_t dataBits = 0;      // DATABITS
    uint8_t stopBits = 0;      // STOPBITS
    std::string prefixe;       // PREFIXE: not set by Tapwire
    std::string debugFile;     // DEBUGFILE: debug-file name handed to the port opening
    std::string initialisation, configuration, cmdActivation, cmdDesactivation,
        cmdCaractereFin;       // not used; copied with the row
    int32_t actif = 0;         // ACTIF: 1 = opened and read

    friend bool operator==(const PortRow &, const PortRow &) = default;
};

using PortTable = std::vector<PortRow>;  // QPARA_PC and its working copy QPARA_PC_TMP

struct Settings {
    GlobalSettings glo;
    PortTable qparaPc;  // after loading: exactly five rows, row i from "Equipment i"
};

// Reads the file; a missing file or key gives the defaults (five blank inactive rows). A file that
// is there but cannot be used also gives the defaults, and *problem (when given) says why: it
// cannot be read, is a folder or not a regular file, is larger than 16 MiB, or is not text (it
// holds NUL bytes: a file of zeros left by a crash, UTF-16 text, a binary). Otherwise *problem is
// emptied.
Settings loadSettings(const std::string &path, std::string *problem = nullptr);
// Writes the global values and the first five rows (blank rows for missing ones), keeping every
// other section, key and comment of the file. False, with the file untouched, when it cannot be
// written or is one that loadSettings() would not use (it would be lost).
bool saveSettings(const std::string &path, const Settings &settings);

// The reader's model for a model shown on screen: "SYMBOL" for "Standard", otherwise the same.
std::string readerModelFor(std::string_view shownModel);
// Port number of a port name: the number in characters 4 to 6, minus 1 ("COM12" gives 11,
// "COM" gives -1).
int16_t portNumberOf(std::string_view portCom);
// The rows that name a port, sorted by that name as text (so COM10 comes before COM2), rows of the
// same name in table order: the list the port editor and the console show.
PortTable namedRowsByName(const PortTable &table);

// Screen texts and stored codes.
uint8_t flowControlFromScreen(std::string_view text, uint8_t current);  // "None", "Xon/Xoff", "Hardware"
std::string flowControlToScreen(uint8_t code);
std::string flowControlToFile(uint8_t code);   // "NONE", "XON/XOFF", "HARDWARE"
uint8_t flowControlFromFile(std::string_view value);
// "CR + LF" -> "13&10", "Enter" -> "13", "Tab" -> "9", "Other" -> the free text (10 characters).
// Shown back the same way; any other stored value, "11" (vertical tab) of older files included,
// shows as "Other" with that value, so it is kept as it is.
std::string terminatorFromScreen(std::string_view choice, std::string_view freeText);
struct TerminatorScreen {
    std::string choice;    // "CR + LF", "Enter", "Tab" or "Other"
    std::string freeText;  // the value for "Other" on an active row, else empty
};
TerminatorScreen terminatorToScreen(std::string_view caractere, bool active);

}  // namespace tapwire
