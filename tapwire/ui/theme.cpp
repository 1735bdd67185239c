/*
 * Decides whether the application should draw itself dark, and switches its style and palette to
 * match. desktopColorScheme asks the settings portal over the session D-Bus when built with it,
 * and otherwise falls back to GTK_THEME. followDesktopColors records the palette and style Qt
 * started with in a process-wide Applied record, applies the scheme, and registers a
 * PortalListener whose slot feeds later changes through the same apply(). apply() only goes dark
 * over a light platform palette, and it restores the recorded look when leaving dark.
 */
#include "tapwire/ui/theme.h"

#include <QApplication>
#include <QImage>
#include <QPainter>
#include <QPixmap>
#include <QStyle>
#include <QStyleFactory>
#include <QVariant>
#include <optional>

#if TAPWIRE_HAVE_QTDBUS
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVariant>
#endif

namespace tapwire::ui {
namespace {

constexpr int kPortalTimeoutMs = 250;  // a missing portal must not hold up the window

#if TAPWIRE_HAVE_QTDBUS
const QString kPortalService = QStringLiteral("org.freedesktop.portal.Desktop");
const QString kPortalPath = QStringLiteral("/org/freedesktop/portal/desktop");
const QString kPortalSettings = QStringLiteral("org.freedesktop.portal.Settings");
const QString kAppearance = QStringLiteral("org.freedesktop.appearance");
const QString kColorSchemeKey = QStringLiteral("color-scheme");

// Maps the portal's number: 1 gives Dark, 2 gives Light, and anything else, 0 included, gives
// NoPreference.
ColorScheme schemeOf(uint value) {
    return value == 1 ? ColorScheme::Dark : value == 2 ? ColorScheme::Light : ColorScheme::NoPreference;
}

// The portal answers Read with a variant in a variant.
std::optional<ColorScheme> portalScheme() {
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) return std::nullopt;
    QDBusMessage call = QDBusMessage::createMethodCall(kPortalService, kPortalPath, kPortalSettings,
                                                       QStringLiteral("Read"));
    call << kAppearance << kColorSchemeKey;
    // Blocks the caller up to the timeout; no reply, an error reply or an empty reply all count as
    // no answer.
    const QDBusMessage reply = bus.call(call, QDBus::Block, kPortalTimeoutMs);
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) return std::nullopt;
    QVariant value = reply.arguments().constFirst();
    // Unwraps as many variant layers as arrive; the type check ends the loop at a plain value even
    // if that value could convert.
    while (value.canConvert<QDBusVariant>() && value.userType() == qMetaTypeId<QDBusVariant>())
        value = value.value<QDBusVariant>().variant();
    bool ok = false;
    const uint scheme = value.toUInt(&ok);
    if (!ok) return std::nullopt;
    return schemeOf(scheme);
}
#endif

// The name is lower-cased first, so "Adwaita:dark" and "Adwaita-Dark" give Dark, "Adwaita" gives
// Light, and an unset or empty variable gives NoPreference.
ColorScheme gtkThemeScheme() {
    const QString theme = qEnvironmentVariable("GTK_THEME").toLower();
    if (theme.endsWith(QLatin1String(":dark")) || theme.endsWith(QLatin1String("-dark"))) return ColorScheme::Dark;
    return theme.isEmpty() ? ColorScheme::NoPreference : ColorScheme::Light;
}

QPalette darkPalette() {
    QPalette p;
    const QColor window(45, 45, 48), base(30, 30, 32), text(230, 230, 230), mid(140, 140, 140);
    p.setColor(QPalette::Window, window);
    p.setColor(QPalette::WindowText, text);
    p.setColor(QPalette::Base, base);
    p.setColor(QPalette::AlternateBase, window);
    p.setColor(QPalette::ToolTipBase, window);
    p.setColor(QPalette::ToolTipText, text);
    p.setColor(QPalette::PlaceholderText, mid);
    p.setColor(QPalette::Text, text);
    p.setColor(QPalette::Button, window);
    p.setColor(QPalette::ButtonText, text);
    p.setColor(QPalette::BrightText, QColor(255, 90, 90));
    p.setColor(QPalette::Light, QColor(70, 70, 74));
    p.setColor(QPalette::Midlight, QColor(60, 60, 64));
    p.setColor(QPalette::Mid, QColor(35, 35, 38));
    p.setColor(QPalette::Dark, QColor(20, 20, 22));
    p.setColor(QPalette::Shadow, Qt::black);
    p.setColor(QPalette::Highlight, QColor(53, 132, 228));
    p.setColor(QPalette::HighlightedText, Qt::white);
    p.setColor(QPalette::Link, QColor(120, 170, 255));
    p.setColor(QPalette::LinkVisited, QColor(180, 140, 255));
    for (QPalette::ColorRole role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText})
        p.setColor(QPalette::Disabled, role, mid);
    p.setColor(QPalette::Disabled, QPalette::Highlight, QColor(80, 80, 84));
    return p;
}

// Process-wide record of what followDesktopColors found and what apply() last did; dark says
// whether the dark Fusion look is in place now.
struct Applied {
    bool following = false;
    QPalette platform;  // what Qt had before any change of ours
    QString platformStyle;
    bool dark = false;
};

Applied &applied() {
    static Applied a;
    return a;
}

void apply(QApplication &app, ColorScheme scheme) {
    Applied &a = applied();
    // A platform palette that is already dark is kept as it is: wantDark stays false, so a Dark
    // request over it changes nothing.
    const bool wantDark = scheme == ColorScheme::Dark && isLight(a.platform);
    // When the state is unchanged this returns at once, so repeated portal signals do not reset
    // the style and palette each time.
    if (wantDark == a.dark) return;
    a.dark = wantDark;
    if (wantDark) {
        // Fusion draws every control from the palette; a native style may keep light pieces.
        QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
        QApplication::setPalette(darkPalette());
    } else {
        // Leaving dark rebuilds the style recorded at the first followDesktopColors call.
        QApplication::setStyle(QStyleFactory::create(a.platformStyle));
        QApplication::setPalette(a.platform);
    }
    (void)app;
}

#if TAPWIRE_HAVE_QTDBUS
class PortalListener : public QObject {
    Q_OBJECT
public:
    explicit PortalListener(QApplication &app) : QObject(&app), app_(app) {}
public slots:
    void settingChanged(const QString &group, const QString &key, const QDBusVariant &value) {
        // The portal signals every setting change; only the appearance colour scheme is acted on.
        if (group != kAppearance || key != kColorSchemeKey) return;
        bool ok = false;
        const uint scheme = value.variant().toUInt(&ok);
        if (ok) apply(app_, schemeOf(scheme));
    }

private:
    QApplication &app_;
};
#endif

}  // namespace

ColorScheme desktopColorScheme() {
#if TAPWIRE_HAVE_QTDBUS
    // A portal that answers NoPreference still lets GTK_THEME decide.
    if (const auto scheme = portalScheme(); scheme && *scheme != ColorScheme::NoPreference) return *scheme;
#endif
    return gtkThemeScheme();
}

void followDesktopColors(QApplication &app) {
    Applied &a = applied();
    if (a.following) {  // asked again: look again, with what Qt had at the first call
        apply(app, desktopColorScheme());
        return;
    }
    a.following = true;
    // Recorded before apply() can change them, so they hold the platform's own look.
    a.platform = QApplication::palette();
    a.platformStyle = QApplication::style()->name();
    apply(app, desktopColorScheme());
#if TAPWIRE_HAVE_QTDBUS
    // The user switches the desktop to dark at dusk: Tapwire follows without a restart.
    auto *listener = new PortalListener(app);
    QDBusConnection::sessionBus().connect(kPortalService, kPortalPath, kPortalSettings,
                                          QStringLiteral("SettingChanged"), listener,
                                          SLOT(settingChanged(QString, QString, QDBusVariant)));
#endif
}

QIcon tintedIcon(const QIcon &icon, const QColor &color) {
    QIcon out;
    for (const int size : {16, 24, 32, 48, 64}) {
        QImage image = icon.pixmap(size).toImage().convertToFormat(QImage::Format_ARGB32_Premultiplied);
        // A size the icon cannot give is skipped, so the result may hold fewer than five pixmaps.
        if (image.isNull()) continue;
        QPainter painter(&image);
        // SourceIn keeps each pixel's alpha and replaces its colour, so transparent parts stay
        // transparent.
        painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
        painter.fillRect(image.rect(), color);
        painter.end();
        out.addPixmap(QPixmap::fromImage(image));
    }
    return out;
}

bool isLight(const QPalette &palette) {
    // Equal lightness counts as light.
    return palette.color(QPalette::Window).lightness() >= palette.color(QPalette::WindowText).lightness();
}

QColor warningColor(const QPalette &palette) {
    return isLight(palette) ? QColor(160, 32, 32) : QColor(255, 128, 128);
}

}  // namespace tapwire::ui

#if TAPWIRE_HAVE_QTDBUS
#include "theme.moc"
#endif
