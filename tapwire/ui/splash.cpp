/*
 * Builds the splash window, a frameless on-top widget with the icon beside the name, version and
 * tagline. It closes through finish(), which is called by the single-shot timer, by mouse presses
 * and by the loss of a focus it once held. finish() does its work once, guarded by done_: it hides
 * the window and emits finished. runSplash centres the splash on the primary screen and blocks in
 * a local event loop until finished quits it.
 */
#include "tapwire/ui/splash.h"

#include <QEventLoop>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QScreen>
#include <QVBoxLayout>

#include "tapwire/app/entry.h"
#include "tapwire/ui/resources.h"

namespace tapwire::ui {

Splash::Splash(std::chrono::milliseconds timeout, QWidget *parent)
    : QWidget(parent, Qt::SplashScreen | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint) {
    // The splash lives on the stack in runSplash, so closing it must not delete it.
    setAttribute(Qt::WA_DeleteOnClose, false);
    setObjectName("splash");
    // The ground follows the palette, so the words stay readable on a dark desktop.
    setStyleSheet("#splash { background: palette(window); border: 1px solid #1e5a82; }");

    auto *picture = new QLabel;
    picture->setPixmap(tapwireIcon().pixmap(QSize(96, 96), devicePixelRatioF()));  // sharp at 200 %
    auto *name = new QLabel("Tapwire");
    QFont big = name->font();
    // Scales the label's usual size by 2.2, so 10 pt becomes 22 pt.
    big.setPointSizeF(big.pointSizeF() * 2.2);
    big.setBold(true);
    name->setFont(big);
    auto *version = new QLabel(QStringLiteral("Version %1").arg(QString::fromLatin1(app::kVersion)));
    auto *tagline = new QLabel("Serial-port readers as a keyboard");

    auto *text = new QVBoxLayout;
    text->addStretch();
    text->addWidget(name);
    text->addWidget(version);
    text->addWidget(tagline);
    text->addStretch();
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(28, 24, 36, 24);
    layout->addWidget(picture);
    layout->addSpacing(20);
    layout->addLayout(text);

    timer_.setSingleShot(true);
    connect(&timer_, &QTimer::timeout, this, &Splash::finish);
    timer_.start(timeout);
}

void Splash::finish() {
    // The timer, a click and a focus loss can each arrive, but only the first one hides the window
    // and signals.
    if (done_) return;
    done_ = true;
    timer_.stop();
    hide();
    emit finished();
}

void Splash::mousePressEvent(QMouseEvent *) { finish(); }
void Splash::mouseDoubleClickEvent(QMouseEvent *) { finish(); }

void Splash::changeEvent(QEvent *event) {
    QWidget::changeEvent(event);
    if (event->type() != QEvent::ActivationChange) return;
    // Only a focus it had can be lost: without a window manager the splash may never get it.
    if (isActiveWindow())
        wasActive_ = true;
    else if (wasActive_)
        finish();
}

void runSplash() {
    Splash splash;
    splash.adjustSize();
    if (const QScreen *screen = QGuiApplication::primaryScreen())
        splash.move(screen->availableGeometry().center() - splash.rect().center());
    QEventLoop loop;
    QObject::connect(&splash, &Splash::finished, &loop, &QEventLoop::quit);
    splash.show();
    splash.activateWindow();
    // If finish already ran while the window was being shown, its finished signal came before this
    // loop existed and could never quit it.
    if (!splash.done()) loop.exec();
}

}  // namespace tapwire::ui
