// tapwire-screenshots FOLDER OUT-DIR
//
// Opens Tapwire's main window over a core working in FOLDER (its RS232.ini, its LOG/), as the
// program does, and saves a picture of the splash, of each of the seven tabs and of the ASCII
// table into OUT-DIR as NN-<name>.png. Keyboard output is off: the readings taken on the way are
// logged, never typed into whatever has the focus. Messages go to stderr instead of message boxes,
// so nothing waits for a click. scripts/screenshots.sh prepares the folder and the simulated
// devices and runs this under Xvfb.
#include <QApplication>
#include <QDir>
#include <QEventLoop>
#include <QGuiApplication>
#include <QImage>
#include <QPixmap>
#include <QScreen>
#include <QTabWidget>
#include <QTimer>
#include <QTreeWidget>
#include <chrono>
#include <cstdio>
#include <cstdlib>

#include "runtime/message.h"
#include "tapwire/app/entry.h"
#include "tapwire/app/key_output.h"
#include "tapwire/ui/text_1252.h"
#include "tapwire/core/console.h"
#include "tapwire/core/core.h"
#include "tapwire/ui/ascii_table.h"
#include "tapwire/ui/main_window.h"
#include "tapwire/ui/resources.h"
#include "tapwire/ui/splash.h"
#include "tapwire/ui/theme.h"

namespace {

using namespace tapwire::app;
using namespace tapwire::ui;

// How long each picture waits for the window to have drawn what it shows. The port test and the
// reading need the simulated scanner's next readings, which come every second or so.
constexpr int kSettleMs = 500;
constexpr int kReadingMs = 3500;
constexpr int kPortTestMs = 2500;
// A window that never comes back (a dialog waiting for input) must not hang the script.
constexpr int kGiveUpMs = 90000;

void settle(int ms) {
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

// "RS-232 Interface" -> "rs-232-interface".
QString slug(const QString &name) {
    QString out;
    for (const QChar c : name.toLower()) {
        if (c.isLetterOrNumber())
            out += c;
        else if (!out.isEmpty() && !out.endsWith(QLatin1Char('-')))
            out += QLatin1Char('-');
    }
    while (out.endsWith(QLatin1Char('-'))) out.chop(1);
    return out;
}

class Shooter {
public:
    explicit Shooter(QDir out) : out_(std::move(out)) {}

    void shoot(QWidget &widget, int number, const QString &name) {
        const QString file = QStringLiteral("%1-%2.png").arg(number, 2, 10, QLatin1Char('0')).arg(slug(name));
        const QString path = out_.filePath(file);
        const QImage image = widget.grab().toImage();
        // Highest compression: the pictures are kept in the repository.
        if (image.isNull() || !image.save(path, "PNG", 0)) {
            std::fprintf(stderr, "tapwire-screenshots: could not save %s\n", qPrintable(path));
            failed_ = true;
            return;
        }
        std::printf("%s (%dx%d)\n", qPrintable(path), image.width(), image.height());
    }

    bool failed() const { return failed_; }

private:
    QDir out_;
    bool failed_ = false;
};

// The console shows its reader commands only for an MC V3 reader: pick that row, as a user would.
void selectConsoleReader(QWidget &window) {
    auto *list = window.findChild<QTreeWidget *>("consoleList");
    if (!list) return;
    for (int i = 0; i < list->topLevelItemCount(); ++i) {
        QTreeWidgetItem *item = list->topLevelItem(i);
        if (toCp1252(item->text(1)) == tapwire::kMcV3Model) {
            list->setCurrentItem(item);
            return;
        }
    }
}

}  // namespace

int main(int argc, char **argv) {
    QApplication app(argc, argv);
    app.setApplicationName("Tapwire");
    app.setApplicationVersion(kVersion);
    app.setWindowIcon(tapwireIcon());
    followDesktopColors(app);  // GTK_THEME=Adwaita:dark gives the dark pictures
    const QStringList args = app.arguments();
    if (args.size() != 3) {
        std::fputs("usage: tapwire-screenshots FOLDER OUT-DIR\n", stderr);
        return 2;
    }
    const QString folder = QDir(args[1]).absolutePath();
    QDir out(args[2]);
    if (!out.mkpath(".")) {
        std::fprintf(stderr, "tapwire-screenshots: cannot create %s\n", qPrintable(args[2]));
        return 1;
    }
    QTimer::singleShot(kGiveUpMs, [] {
        std::fputs("tapwire-screenshots: the window did not come back in time\n", stderr);
        std::_Exit(1);
    });
    // The default hook writes each message to stderr and answers with its first button.
    rt::setMessageHook({});

    Shooter shooter(out);

    Splash splash(std::chrono::hours(1));
    splash.adjustSize();
    if (const QScreen *screen = QGuiApplication::primaryScreen())
        splash.move(screen->availableGeometry().center() - splash.rect().center());
    splash.show();
    settle(kSettleMs);
    shooter.shoot(splash, 0, "splash");
    splash.finish();

    KeyOutput keys = makeKeyBackend(tapwire::keyboard::BackendKind::None);
    tapwire::Core core(folder.toLocal8Bit().toStdString(), *keys.backend);
    MainWindow window(core, keys.status, MainWindowOptions{.trayAvailable = [] { return false; }, .watchedFolders = {}});
    window.show();
    settle(kSettleMs);

    QTabWidget &tabs = window.tabs();
    for (int i = 0; i < tabs.count(); ++i) {
        tabs.setCurrentIndex(i);
        if (i == MainWindow::Reading) {
            // The reading tab while reading: its last line is the newest reading.
            window.startReading();
            settle(kReadingMs);
        } else if (i == MainWindow::Interface) {
            settle(kPortTestMs);
        } else if (i == MainWindow::Troubleshooting) {
            selectConsoleReader(window);
            settle(kSettleMs);
        } else {
            settle(kSettleMs);
        }
        shooter.shoot(window, i + 1, tabs.tabText(i));
        if (i == MainWindow::Reading) {
            window.stopReading();
            settle(kSettleMs);
        }
    }

    window.showAsciiTable();
    settle(kSettleMs);
    if (auto *table = window.findChild<AsciiTable *>()) {
        shooter.shoot(*table, tabs.count() + 1, "ASCII table");
        table->close();
    } else {
        std::fputs("tapwire-screenshots: the ASCII table did not open\n", stderr);
        return 1;
    }
    window.close();
    return shooter.failed() ? 1 : 0;
}
