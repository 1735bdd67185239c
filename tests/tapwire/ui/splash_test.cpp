// The splash closes itself: after its time, or on a click.
#include "tapwire/ui/splash.h"

#include <gtest/gtest.h>

#include <QSignalSpy>
#include <QTest>

#include "tests/tapwire/ui/ui_test_support.h"

namespace {

using namespace std::chrono_literals;

TEST(UiSplash, ClosesWhenItsTimeIsUp) {
    tapwire::ui::Splash splash(50ms);
    QSignalSpy finished(&splash, &tapwire::ui::Splash::finished);
    splash.show();
    // The 50 ms timer may already have run out during show(), and waiting then would only sit out
    // the 5 s bound, so the spy's count is checked first; on failure done() is printed to tell a
    // signal never sent from a splash that never finished.
    ASSERT_TRUE(finished.count() == 1 || finished.wait(5000)) << splash.done();
    EXPECT_FALSE(splash.isVisible());
    EXPECT_EQ(finished.count(), 1);
}

class UiSplashClick : public ::testing::TestWithParam<Qt::MouseButton> {};

TEST_P(UiSplashClick, ClosesOnAClick) {
    // An hour-long time keeps the timer out of the test, so only the click can close the splash.
    tapwire::ui::Splash splash(1h);
    QSignalSpy finished(&splash, &tapwire::ui::Splash::finished);
    splash.show();
    ASSERT_TRUE(tapwire::test::waitUntil([&] { return splash.isVisible(); }));
    // The expectations below follow the click with no wait, so the click must emit finished and
    // hide the splash before mouseClick returns.
    QTest::mouseClick(&splash, GetParam());
    EXPECT_EQ(finished.count(), 1);
    EXPECT_TRUE(splash.done());
    EXPECT_FALSE(splash.isVisible());
}

INSTANTIATE_TEST_SUITE_P(Buttons, UiSplashClick, ::testing::Values(Qt::LeftButton, Qt::RightButton));

}  // namespace
