// Tapwire's application folder for a test: a folder holding the RS232.ini that the test's equipment
// rows describe (standard serial settings: 9600 None-8-1, no flow control, model "Standard").
#pragma once

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace tapwire::test {

struct EquipmentRow {
    std::string com;         // "COM1"
    std::string terminator;  // terminator codes: "13&10"
    std::string model = "Standard";
};

struct AppSettings {
    std::string startWith;  // [KeyBoard] Start_With
    std::string endWith;    // [KeyBoard] End_With
    int autoStart;          // [Parameters] AutoStart
    int duplicateDelay;     // [Parameters] DuplicateDelais, seconds
    std::vector<EquipmentRow> equipment;
};

// The settings file's bytes, CRLF line ends as Tapwire writes them.
inline std::string settingsFileText(const AppSettings &s) {
    std::string text = "[KeyBoard]\r\nStart_With=" + s.startWith + "\r\nEnd_With=" + s.endWith +
                       "\r\n[Log]\r\nEnable_logging=1\r\n[Parameters]\r\nAutoStart=" + std::to_string(s.autoStart) +
                       "\r\nDuplicateDelais=" + std::to_string(s.duplicateDelay) + "\r\n";
    for (size_t i = 0; i < s.equipment.size(); ++i) {
        text += "[Equipment " + std::to_string(i + 1) + "]\r\nCom=" + s.equipment[i].com +
                "\r\nModel=" + s.equipment[i].model + "\r\nSpead=9600\r\nTerminator=" + s.equipment[i].terminator +
                "\r\nFlowControl=NONE\r\nParity=None\r\nDataBits=8\r\nStopBits=1\r\n";
    }
    return text;
}

// Creates <parent>/app with its RS232.ini; the folder's path.
inline std::filesystem::path makeAppFolder(const std::filesystem::path &parent, const AppSettings &s) {
    const std::filesystem::path folder = parent / "app";
    std::filesystem::create_directories(folder);
    std::ofstream(folder / "RS232.ini", std::ios::binary) << settingsFileText(s);
    return folder;
}

}  // namespace tapwire::test
