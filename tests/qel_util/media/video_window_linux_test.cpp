// The video window with real parts: an Xvfb server of the test's own, an X window standing for
// the host's, and a video made at test time by GStreamer (a red test picture, Motion-JPEG in AVI).
// The check that frames reached the window reads its pixels back from the server.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "qel/media.h"
#include "tests/tapwire/keyboard/x_session.h"

namespace fs = std::filesystem;

namespace {

// The window, the test video's caps and the pixel read all use this 64 × 48 size.
constexpr int kWidth = 64;
constexpr int kHeight = 48;

struct Pixel {
    // Each channel as 0 to 255, once centre() has masked and shifted it.
    unsigned long red, green, blue;
};

class VideoWindow : public ::testing::Test {
protected:
    void SetUp() override {
        std::string error;
        server_ = tapwire::test::XServer::start(error);
        ASSERT_NE(server_, nullptr) << error;
        // DISPLAY points the library at the same private server that the test reads pixels from.
        setenv("DISPLAY", server_->name().c_str(), 1);
        setenv("QEL_AUDIO_SINK", "fakesink", 1);
        display_ = XOpenDisplay(server_->name().c_str());
        ASSERT_NE(display_, nullptr);
        const int screen = DefaultScreen(display_);
        window_ = XCreateSimpleWindow(display_, RootWindow(display_, screen), 0, 0, kWidth, kHeight,
                                      0, BlackPixel(display_, screen), BlackPixel(display_, screen));
        XMapWindow(display_, window_);
        // XSync makes sure the window exists on the server before its id is passed to the library.
        XSync(display_, False);

        char pattern[] = "/tmp/qel_video_XXXXXX";
        // mkdtemp replaces the XXXXXX in place, so pattern then holds the folder's name.
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir_ = pattern;
        // The blank in the file name checks that paths with spaces reach GStreamer whole.
        video_ = (dir_ / "red clip.avi").string();
        // Four seconds of red, so that it still plays when the pixels are read.
        ASSERT_EQ(tapwire::test::runQuietly(
                      {"gst-launch-1.0", "-q", "videotestsrc", "num-buffers=100",
                       "pattern=solid-color", "foreground-color=0xffff0000", "!",
                       "video/x-raw,width=64,height=48,framerate=25/1", "!", "jpegenc", "!",
                       "avimux", "!", "filesink", "location=" + video_}),
                  0)
            << "gst-launch-1.0 (gstreamer1.0-tools) could not make the test video";
    }
    void TearDown() override {
        if (display_ != nullptr) XCloseDisplay(display_);
        fs::remove_all(dir_);
    }

    Pixel centre() {
        // Reads the single pixel at (32, 24). If the read fails it gives black, which isRed
        // rejects.
        XImage *image = XGetImage(display_, window_, kWidth / 2, kHeight / 2, 1, 1, AllPlanes, ZPixmap);
        if (image == nullptr) return {0, 0, 0};
        const unsigned long p = XGetPixel(image, 0, 0);
        // The shifts by 16 and 8 turn masks of 0xff0000, 0x00ff00 and 0x0000ff into 0 to 255 per
        // channel.
        const Pixel pixel{(p & image->red_mask) >> 16, (p & image->green_mask) >> 8,
                          p & image->blue_mask};
        XDestroyImage(image);
        return pixel;
    }
    // The loose bounds leave room for colour drift from JPEG coding of the solid red.
    static bool isRed(const Pixel &p) { return p.red > 200 && p.green < 60 && p.blue < 60; }

    int32_t create(std::string file) {
        // The export reads a zero-terminated name within the capacity it is given, so the zero is
        // appended and counted in the size.
        file.push_back('\0');
        return CREATEVIDEOWINDOW(static_cast<int32_t>(window_), file.data(),
                                 static_cast<int32_t>(file.size()));
    }

    std::unique_ptr<tapwire::test::XServer> server_;
    Display *display_ = nullptr;
    Window window_ = 0;
    fs::path dir_;
    std::string video_;
};

TEST_F(VideoWindow, FramesReachTheCallersWindow) {
    // The black window must not already read as red, or the later check would prove nothing.
    ASSERT_FALSE(isRed(centre()));
    const int32_t device = create(video_);
    ASSERT_GT(device, 0);
    // PLAYMOVIE returns before frames are drawn, so the loop below polls every 20 ms, for at most
    // 30 seconds, until the centre turns red.
    EXPECT_EQ(PLAYMOVIE(device, 0, 0), QEL_VIDEO_DONE);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    Pixel seen = centre();
    while (!isRed(seen) && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        seen = centre();
    }
    EXPECT_TRUE(isRed(seen)) << seen.red << "," << seen.green << "," << seen.blue;
    EXPECT_EQ(DESTROYVIDEOWINDOW(device), QEL_VIDEO_DONE);
}

TEST_F(VideoWindow, DevicesAreNumberedAndEachIsDestroyedOnce) {
    const int32_t first = create(video_);
    const int32_t second = create(video_ + "   ");  // trailing blanks are padding
    ASSERT_GT(first, 0);
    ASSERT_GT(second, 0);
    EXPECT_NE(first, second);
    // The two arguments give a stretch of the clip: here from 1000 to 2000, on the four-second
    // video.
    EXPECT_EQ(PLAYMOVIE(second, 1000, 2000), QEL_VIDEO_DONE);  // a stretch of the clip
    EXPECT_EQ(PLAYMOVIE(first, 0, 3000), QEL_VIDEO_DONE);
    EXPECT_EQ(DESTROYVIDEOWINDOW(first), QEL_VIDEO_DONE);
    // A second destroy of the same device, and any play after the destroy, give NO_DEVICE.
    EXPECT_EQ(DESTROYVIDEOWINDOW(first), QEL_VIDEO_NO_DEVICE);
    EXPECT_EQ(PLAYMOVIE(first, 0, 0), QEL_VIDEO_NO_DEVICE);
    EXPECT_EQ(DESTROYVIDEOWINDOW(second), QEL_VIDEO_DONE);
    // Zero, negative and never-issued numbers are all rejected as devices.
    for (int32_t never : {0, -1, 999999}) {
        EXPECT_EQ(PLAYMOVIE(never, 0, 0), QEL_VIDEO_NO_DEVICE) << never;
        EXPECT_EQ(DESTROYVIDEOWINDOW(never), QEL_VIDEO_NO_DEVICE) << never;
    }
}

TEST_F(VideoWindow, WhatCannotBeShownGivesZero) {
    const std::string text = (dir_ / "notes.avi").string();
    std::ofstream(text) << "not a video at all";
    std::string file = video_ + '\0';
    // A valid video with parent window 0 still gives device 0.
    EXPECT_EQ(CREATEVIDEOWINDOW(0, file.data(), static_cast<int32_t>(file.size())), 0);
    EXPECT_EQ(create((dir_ / "missing.avi").string()), 0);
    EXPECT_EQ(create(text), 0);
    EXPECT_EQ(create(""), 0);
    EXPECT_EQ(CREATEVIDEOWINDOW(static_cast<int32_t>(window_), nullptr, 0), 0);
    // A name that reaches the end of its buffer without a zero is read up to capacity - 1 only.
    std::string unterminated = video_;
    // Here the capacity has no room for a zero, so the name read drops its last character and
    // becomes ".../red clip.av". No such file exists, so the result is 0.
    EXPECT_EQ(CREATEVIDEOWINDOW(static_cast<int32_t>(window_), unterminated.data(),
                                static_cast<int32_t>(unterminated.size())),
              0);
}

}  // namespace
