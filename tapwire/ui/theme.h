// Light or dark, as the desktop asks. A desktop whose Qt platform theme already hands Qt a dark
// palette (Plasma, qt6ct) is followed as it is. Where the theme knows no dark palette (GNOME,
// other GTK desktops, a bare X server), the colour scheme the user chose is read from the
// freedesktop settings portal ("org.freedesktop.appearance" "color-scheme": 1 prefers dark), or,
// without a portal, from a GTK theme named dark (GTK_THEME=Adwaita:dark); then Tapwire draws
// itself with Qt's Fusion style in a dark palette, and follows a later change of the setting.
#pragma once

#include <QColor>
#include <QIcon>
#include <QPalette>

class QApplication;

namespace tapwire::ui {

enum class ColorScheme { NoPreference, Dark, Light };

// What the desktop asks for now (the portal, then GTK_THEME).
ColorScheme desktopColorScheme();

// Applies the scheme the desktop asks for to the application, now and whenever the portal says
// that it changed. A later call looks again.
void followDesktopColors(QApplication &app);

// True when the palette draws dark text on light ground.
bool isLight(const QPalette &palette);

// The icon drawn in `color` wherever it is not transparent: a style's black glyph (the close
// cross) made to read on the palette it stands on.
QIcon tintedIcon(const QIcon &icon, const QColor &color);

// A colour for warning words (the keyboard line when nothing is typed) that reads on `palette`.
QColor warningColor(const QPalette &palette);

}  // namespace tapwire::ui
