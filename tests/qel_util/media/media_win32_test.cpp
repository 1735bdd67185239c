// Media on Windows under test without a sound card or a decoder to rely on: what can be checked
// for certain is that every failure is reported as one (a missing file, bytes that are no WAV, a
// file no media driver opens, a window that does not exist, a device never opened), through the
// player (Moxbin's, as the library calls it), the sound export and the Moxbin stand-in DLL.
#include <windows.h>

#include <gtest/gtest.h>

#include <string>

#include "moxbin.h"
#include "moxbin_player.h"
#include "qel/media.h"
#include "runtime/utf16_win32.h"

namespace {

class MediaWin32 : public ::testing::Test {
protected:
    void SetUp() override {
        wchar_t temp[MAX_PATH];
        ASSERT_NE(GetTempPathW(MAX_PATH, temp), 0u);
        folder_ = rt::utf8FromWide(temp) + "qel_media_" + std::to_string(GetCurrentProcessId());
        CreateDirectoryW(rt::wideFromUtf8(folder_).c_str(), nullptr);
    }
    void TearDown() override {
        for (const std::string &f : written_) DeleteFileW(rt::wideFromUtf8(f).c_str());
        RemoveDirectoryW(rt::wideFromUtf8(folder_).c_str());
    }
    std::string write(const std::string &name, const std::string &bytes) {
        const std::string path = folder_ + "\\" + name;
        HANDLE h = CreateFileW(rt::wideFromUtf8(path).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
        EXPECT_NE(h, INVALID_HANDLE_VALUE);
        DWORD n = 0;
        WriteFile(h, bytes.data(), static_cast<DWORD>(bytes.size()), &n, nullptr);
        CloseHandle(h);
        written_.push_back(path);
        return path;
    }
    std::string folder_;
    std::vector<std::string> written_;
};

TEST_F(MediaWin32, FilesThatCannotPlayAreFailuresWithTheirReason) {
    const std::string garbage(64, '\x5A');
    const struct {
        std::string path;
        const char *reason;  // a part of the reason given
    } cases[] = {
        {folder_ + "\\missing.wav", "no such file"},
        {write("noise.wav", garbage), "could not be played"},
        {write("noise.qelunknown", garbage), "noise.qelunknown"},
        {folder_, "no such file"},  // a folder is no media file
    };
    for (const auto &c : cases) {
        int64_t failedBefore = 0;
        MoxbinPlayCounts(nullptr, &failedBefore);
        char why[1024] = "";
        EXPECT_EQ(MoxbinPlayToEnd(c.path.c_str(), why, sizeof why), MOXBIN_PLAY_FAILED) << c.path;
        EXPECT_NE(std::string(why).find(c.reason), std::string::npos) << why;
        int64_t failedAfter = 0;
        MoxbinPlayCounts(nullptr, &failedAfter);
        EXPECT_EQ(failedAfter, failedBefore + 1);
    }
    // The sound export plays nothing for a name that is no file and no cue.
    const std::string missing = folder_ + "\\missing.wav";
    EXPECT_EQ(QEL_EXECUTE_PLAY_SOUND_SHARE(0, missing.data(), static_cast<int32_t>(missing.size())), 0);
}

// The stand-in DLL as the library binds it, loaded here from where the build puts it.
TEST_F(MediaWin32, MoxbinDllStartsAPlayerThatReportsItsFailure) {
    wchar_t self[MAX_PATH];
    const DWORD n = GetModuleFileNameW(nullptr, self, MAX_PATH);
    std::wstring dll(self, n);
    dll = dll.substr(0, dll.find_last_of(L"\\/")) + L"\\..\\moxbin\\moxbin.dll";
    HMODULE moxbin = LoadLibraryW(dll.c_str());
    ASSERT_NE(moxbin, nullptr) << rt::utf8FromWide(dll);
    const auto symbol = [&](const char *name) { return reinterpret_cast<void *>(GetProcAddress(moxbin, name)); };
    const auto play = reinterpret_cast<decltype(&Qel_Play)>(symbol("Qel_Play"));
    const auto getState = reinterpret_cast<decltype(&MoxbinGetState)>(symbol("MoxbinGetState"));
    const auto waitIdle = reinterpret_cast<decltype(&MoxbinWaitIdle)>(symbol("MoxbinWaitIdle"));
    ASSERT_TRUE(play && getState && waitIdle);
    MoxbinState before{};
    getState(&before);
    const std::string missing = folder_ + "\\missing.mpg";
    EXPECT_EQ(play(missing.c_str(), 0), 1);
    EXPECT_EQ(play("", 0), 0);
    ASSERT_EQ(waitIdle(10000), 1);
    MoxbinState after{};
    getState(&after);
    EXPECT_EQ(after.playsStarted, before.playsStarted + 1);
    EXPECT_EQ(after.playsFailed, before.playsFailed + 1);
    FreeLibrary(moxbin);
}

TEST_F(MediaWin32, VideoDevicesRefuseWhatTheyCannotShow) {
    HWND window = CreateWindowExW(0, L"STATIC", L"video", WS_OVERLAPPEDWINDOW, 0, 0, 320, 240, nullptr, nullptr,
                                  GetModuleHandleW(nullptr), nullptr);
    ASSERT_NE(window, nullptr);
    const auto handle = reinterpret_cast<uintptr_t>(window);
    char why[1024] = "";
    const std::string missing = folder_ + "\\missing.avi";
    EXPECT_EQ(MoxbinOpenVideo(missing.c_str(), handle, why, sizeof why), 0);
    EXPECT_NE(std::string(why).find("no such file"), std::string::npos) << why;
    // (A file of no known format is not tried: Wine's DirectShow, which MCI hands it to, now and
    // then crashes on one in a thread of its own.)
    why[0] = '\0';
    EXPECT_EQ(MoxbinOpenVideo(write("film.avi", "RIFF").c_str(), 0, why, sizeof why), 0);
    EXPECT_STREQ(why, "no such window");
    EXPECT_EQ(MoxbinPlayVideo(12345, 0, 0), MOXBIN_VIDEO_INVALID_DEVICE);
    EXPECT_EQ(MoxbinCloseVideo(12345), MOXBIN_VIDEO_INVALID_DEVICE);
    DestroyWindow(window);
    // The exports: no parent window, no device.
    char file[] = "C:\\film.avi";
    EXPECT_EQ(CREATEVIDEOWINDOW(0, file, sizeof file), 0);
    EXPECT_EQ(PLAYMOVIE(4242, 0, 0), QEL_VIDEO_NO_DEVICE);
    EXPECT_EQ(DESTROYVIDEOWINDOW(4242), QEL_VIDEO_NO_DEVICE);
}

}  // namespace
