// The "Troubleshooting" tab: the list of the configured ports and, for an "MC V3 Reader Driver",
// the reader console (ready-made commands, the free command line, the configuration download with
// its progress window). The logic is the core's Console; this tab runs the one-second pause
// between a setting and its read-back on a timer, so the window stays alive meanwhile, and shows
// the download's progress.
//
// Controls carry object names, which is how the tests find them: "consoleList", "readerSheet",
// "serialNumber", "firmwareVersion", "triggerOn", "triggerOff", "laserOn", "laserOff", "reboot",
// "saveConfig", "command", "send"; the download window is "downloadWindow" with "downloadProgress".
#pragma once

#include <QTimer>
#include <QWidget>
#include <vector>

#include "tapwire/core/console.h"
#include "tapwire/core/core.h"

class QDialog;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QTabWidget;
class QTreeWidget;

namespace tapwire::ui {

class TroubleshootingTab : public QWidget {
    Q_OBJECT
public:
    // The core must outlive the tab.
    explicit TroubleshootingTab(Core &core, QWidget *parent = nullptr);

    // The tab became current: the list is filled with the configured rows and the first one is
    // opened.
    void enter();
    // About to be left: a command waiting for its pause is dropped, and the core leaves the
    // console, which closes the console port and makes the listed rows the port table.
    void leave();
    // The ports present changed: the list shows where each name leads now.
    void portsChanged() { showList(); }

    Console &console() { return console_; }

private:
    void readyCommand(ConsoleCommand command);
    void pauseOver();
    void sendFree();
    void saveConfig();
    void showList();
    void showConsole();
    void setBusy(bool busy);

    Core &core_;
    Console console_;
    bool showing_ = false;
    QTimer pause_;

    QTreeWidget *list_ = nullptr;
    QTabWidget *readerSheet_ = nullptr;
    QLineEdit *command_ = nullptr;
    std::vector<QPushButton *> buttons_;
    QDialog *downloadWindow_ = nullptr;
    QProgressBar *downloadProgress_ = nullptr;
};

}  // namespace tapwire::ui
