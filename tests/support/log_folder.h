// What a Tapwire started by a test has logged: every daily file of its LOG folder, one after the
// other (a run across midnight writes two). Empty while there is no LOG folder.
#pragma once

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace tapwire::test {

inline std::string logFilesOf(const std::filesystem::path &folder) {
    std::string all;
    std::error_code ec;
    if (!std::filesystem::is_directory(folder / "LOG", ec)) return all;
    for (const auto &entry : std::filesystem::directory_iterator(folder / "LOG", ec)) {
        std::ifstream in(entry.path(), std::ios::binary);
        std::stringstream s;
        s << in.rdbuf();
        all += s.str();
    }
    return all;
}

}  // namespace tapwire::test
