// Tapwire's main window: seven tabs ("About", "Reading", "Parameters", "RS-232 Interface",
// "Keyboard interface", "Log", "Troubleshooting") above the "Save" and "Close" buttons, the 10 ms
// timer that drives the core, and the tray icon the window hides into when it is minimised.
//
// The window shows and edits what the core owns: the global settings are bound directly (a change
// takes effect at once in memory and reaches RS232.ini only through "Save"); the port table is
// edited on the "RS-232 Interface" tab in the working copy and copied back when that tab is left.
// Reading, the port test and the console are the core's modes (tapwire/core/modes.h): the window
// asks for them and shows what it got; the tabs are locked for reading only.
//
// "Save" is there on every tab that edits settings (all but "Troubleshooting"), except while
// reading; on the "RS-232 Interface" tab it saves the rows as edited there. The title's "[*]"
// marks settings that differ from the file's (Core::unsavedChanges()), checked again whenever a
// control changes a setting. Closing with such changes asks "Save changes?" (Save, Discard,
// Cancel); an end from outside (a signal, the desktop session) cannot wait for an answer and
// closes without asking, saying in the log that they were not saved.
//
// Controls carry object names, which is how the tests find them: "tabs", "startReading",
// "stopReading", "autoStart", "manualStart", "duplicateDelay", "prefixChoice", "prefixText",
// "suffixChoice", "suffixText", "keyDelay", "ascii", "logActive", "logView", "keyboardStatus",
// "lastEvent", "readingHint", "readingPorts", "aboutFacts", "copyAbout", "save", "close".
#pragma once

#include <QStringList>
#include <QWidget>
#include <functional>

#include "tapwire/app/key_output.h"
#include "tapwire/ui/tick_driver.h"
#include "tapwire/core/core.h"

class QComboBox;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QTabWidget;
class QLabel;

namespace tapwire::ui {

class InterfaceTab;
class PortWatcher;
class Tray;
class TroubleshootingTab;

struct MainWindowOptions {
    // Whether a tray host is there to take the icon; QSystemTrayIcon is asked when empty.
    std::function<bool()> trayAvailable;
    // Where devices come and go; empty: /dev, /dev/serial/by-id and the port-map folder.
    QStringList watchedFolders;
};

class MainWindow : public QWidget {
    Q_OBJECT
public:
    enum TabIndex { About, Reading, Parameters, Interface, Keyboard, Log, Troubleshooting };

    // Opens the core (LOG/, RS232.ini, "Start application", port discovery), fills the controls
    // and starts the timer. With automatic start, reading starts and the window goes to the tray
    // as soon as the event loop runs. The core must outlive the window.
    MainWindow(Core &core, app::KeyStatus keys, MainWindowOptions options = {}, QWidget *parent = nullptr);
    ~MainWindow() override;

    Tray &tray() { return *tray_; }
    QTabWidget &tabs() { return *tabs_; }

public slots:
    void startReading();
    void stopReading();
    // Writes the settings ("Saved: <path>" on the status line); false, after the warning box,
    // when they could not be written.
    bool save();
    // Closes as close() does, but never asks: for ends that come from outside the window (a
    // signal, the desktop session), which nobody may be there to answer and which must not be
    // held up. Unsaved changes are lost, and the log says "Unsaved settings were not saved".
    void closeWithoutAsking();
    void showAsciiTable();
    // Back from the tray: the icon goes, the window comes back normal, raised and active.
    void restoreFromTray();

signals:
    // The window has closed ("Close", the close box, "&Close" in the tray menu, or close()
    // from the program), once, after "Close application" was logged. The program ends on it:
    // leaving that to Qt's last-window rule would keep a window closed from the tray running,
    // because a hidden window that closes is not a visible window closing.
    void closed();

protected:
    void changeEvent(QEvent *event) override;
    void closeEvent(QCloseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    // The About tab's facts for support: versions, licence, folder, keyboard output, Qt.
    QString aboutText() const;
    QWidget *makeAboutTab();
    QWidget *makeReadingTab();
    QWidget *makeParametersTab();
    QWidget *makeKeyboardTab();
    QWidget *makeLogTab();
    void makeKeyChoice(QComboBox *&choice, QLineEdit *&text, std::string &setting, const char *name);
    void loadKeyChoice(QComboBox *choice, QLineEdit *text, const std::string &setting);
    void onTabChanged(int index);
    void enterTab(int index);
    void leaveTab(int index);
    void applyReadingState();
    void minimiseToTray();
    // Whether a close the user asked for may go on: at once without unsaved changes, otherwise
    // as the answer to "Save changes?" says.
    bool mayClose();
    // The title's unsaved marker, from the core's settings.
    void showUnsaved();
    void shutDown();
    void showLog();
    // The Reading tab's keyboard line: what types, or why readings wait.
    void showKeyboardStatus();
    // The Reading tab's lines: the ports reading will open and where they lead, or, with no
    // equipment, what to do first.
    void showReadingPorts();

    Core &core_;
    app::KeyStatus keys_;
    Tray *tray_ = nullptr;
    QTabWidget *tabs_ = nullptr;
    InterfaceTab *interfaceTab_ = nullptr;
    TroubleshootingTab *troubleshootingTab_ = nullptr;
    QPushButton *startButton_ = nullptr;
    QPushButton *stopButton_ = nullptr;
    QPushButton *saveButton_ = nullptr;
    QComboBox *prefixChoice_ = nullptr;
    QLineEdit *prefixText_ = nullptr;
    QComboBox *suffixChoice_ = nullptr;
    QLineEdit *suffixText_ = nullptr;
    QPlainTextEdit *logView_ = nullptr;
    QLabel *lastEvent_ = nullptr;
    QLabel *readingHint_ = nullptr;
    QLabel *readingPorts_ = nullptr;
    QLabel *keyboardStatus_ = nullptr;
    PortWatcher *portWatcher_ = nullptr;
    ui::TickDriver ticks_;
    int currentTab_ = About;
    bool shutDown_ = false;
    bool endingFromOutside_ = false;
    bool asking_ = false;  // "Save changes?" is open
};

}  // namespace tapwire::ui
