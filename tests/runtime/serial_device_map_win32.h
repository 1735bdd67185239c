// A serial device map of the test's own under HKCU, laid out as the system's
// HKLM\HARDWARE\DEVICEMAP\SERIALCOMM, with an empty settings folder (APPDATA) and no
// QEL_PORTS_DIR; both are given back after the test.
#pragma once

#include <gtest/gtest.h>
#include <windows.h>

#include <cstdlib>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "tests/runtime/temp_folder_win32.h"

namespace qel_test {

class SerialDeviceMapTest : public ::testing::Test {
protected:
    void SetUp() override {
        keyPath_ = L"Software\\QelTest\\SERIALCOMM-" + std::to_wstring(GetCurrentProcessId());
        ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, keyPath_.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr,
                                  &key_, nullptr),
                  ERROR_SUCCESS);
        for (const char *name : {"QEL_PORTS_DIR", "APPDATA"}) {
            const char *v = std::getenv(name);
            saved_.emplace_back(name, v ? std::optional<std::string>(v) : std::nullopt);
        }
        _putenv_s("QEL_PORTS_DIR", "");  // an empty value removes it
        _putenv_s("APPDATA", utf8Of(dir_.path()).c_str());
    }
    void TearDown() override {
        RegCloseKey(key_);
        RegDeleteTreeW(HKEY_CURRENT_USER, keyPath_.c_str());
        for (auto &[name, value] : saved_) _putenv_s(name.c_str(), value ? value->c_str() : "");
    }
    // A device of the map: its kernel name and the COM name the system gave it.
    void value(const wchar_t *device, const std::wstring &com) {
        ASSERT_EQ(RegSetValueExW(key_, device, 0, REG_SZ, reinterpret_cast<const BYTE *>(com.c_str()),
                                 static_cast<DWORD>((com.size() + 1) * sizeof(wchar_t))),
                  ERROR_SUCCESS);
    }
    // The map's key as the port map takes it in place of the system's.
    std::string source() const {
        std::string narrow;
        for (wchar_t c : keyPath_) narrow += static_cast<char>(c);
        return "HKCU\\" + narrow;
    }

    TempFolder dir_;
    std::wstring keyPath_;
    HKEY key_{};
    std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

}  // namespace qel_test
