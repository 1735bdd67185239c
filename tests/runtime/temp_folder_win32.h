// A folder of the test's own in the temporary folder, removed with what is left in it, and the
// conversions between the UTF-8 paths of the runtime and the system's.
#pragma once

#include <windows.h>

#include <atomic>
#include <filesystem>
#include <string>
#include <system_error>

namespace qel_test {

inline std::string utf8Of(const std::filesystem::path &p) {
    const std::u8string s = p.u8string();
    return std::string(s.begin(), s.end());
}

class TempFolder {
public:
    TempFolder() {
        static std::atomic<unsigned> counter{0};
        path_ = std::filesystem::temp_directory_path() /
                ("qel-test-" + std::to_string(GetCurrentProcessId()) + "-" + std::to_string(counter++));
        std::filesystem::create_directories(path_);
    }
    ~TempFolder() {
        std::error_code ec;
        // A file the test marked read-only would stop the removal.
        for (const auto &e : std::filesystem::recursive_directory_iterator(path_, ec))
            SetFileAttributesW(e.path().c_str(), FILE_ATTRIBUTE_NORMAL);
        std::filesystem::remove_all(path_, ec);
    }
    TempFolder(const TempFolder &) = delete;
    TempFolder &operator=(const TempFolder &) = delete;

    const std::filesystem::path &path() const { return path_; }
    std::filesystem::path operator/(const std::filesystem::path &name) const { return path_ / name; }
    // A file of the folder, as the runtime names it.
    std::string file(const std::string &name) const {
        return utf8Of(path_ / std::filesystem::path(std::u8string(name.begin(), name.end())));
    }

private:
    std::filesystem::path path_;
};

}  // namespace qel_test
