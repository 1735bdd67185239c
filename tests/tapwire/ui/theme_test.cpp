// The window's colours follow the desktop: a dark GTK theme (what GNOME and the like set where no
// settings portal answers) gives a dark palette that every control is drawn from, and the colours
// Tapwire picks itself stay readable on it.
#include "tapwire/ui/theme.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <QApplication>
#include <QStyle>

namespace {

using tapwire::ui::ColorScheme;

class ThemeTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (const char *v = getenv("GTK_THEME")) saved_ = v;
        // Only the environment speaks here, never the desktop of whoever runs the tests.
        unsetenv("DBUS_SESSION_BUS_ADDRESS");
    }
    void TearDown() override {
        if (saved_) setenv("GTK_THEME", saved_->c_str(), 1);
        else unsetenv("GTK_THEME");
        tapwire::ui::followDesktopColors(*qApp);  // back to what Qt had
    }
    std::optional<std::string> saved_;
};

TEST_F(ThemeTest, TheGtkThemeNamesTheScheme) {
    const std::pair<const char *, ColorScheme> cases[] = {
        {"Adwaita:dark", ColorScheme::Dark},   {"Adwaita-dark", ColorScheme::Dark},
        {"Arc-Dark", ColorScheme::Dark},       {"Adwaita", ColorScheme::Light},
        {"", ColorScheme::NoPreference},
    };
    for (const auto &[theme, scheme] : cases) {
        setenv("GTK_THEME", theme, 1);
        EXPECT_EQ(tapwire::ui::desktopColorScheme(), scheme) << theme;
    }
}

TEST_F(ThemeTest, ADarkDesktopGivesADarkPaletteAndTheLightOneComesBack) {
    unsetenv("GTK_THEME");
    tapwire::ui::followDesktopColors(*qApp);
    const QPalette light = QApplication::palette();
    ASSERT_TRUE(tapwire::ui::isLight(light)) << "Qt's own palette is light here";

    setenv("GTK_THEME", "Adwaita:dark", 1);
    tapwire::ui::followDesktopColors(*qApp);
    const QPalette dark = QApplication::palette();
    EXPECT_FALSE(tapwire::ui::isLight(dark));
    EXPECT_EQ(QApplication::style()->name().toLower(), "fusion");
    // Text stands out from its ground, and the warning colour reads on both.
    EXPECT_GT(dark.color(QPalette::Text).lightness() - dark.color(QPalette::Base).lightness(), 150);
    EXPECT_GT(tapwire::ui::warningColor(dark).lightness(), dark.color(QPalette::Window).lightness() + 80);
    EXPECT_LT(tapwire::ui::warningColor(light).lightness(), light.color(QPalette::Window).lightness() - 80);

    unsetenv("GTK_THEME");
    tapwire::ui::followDesktopColors(*qApp);
    EXPECT_EQ(QApplication::palette().color(QPalette::Window), light.color(QPalette::Window));
}

}  // namespace
