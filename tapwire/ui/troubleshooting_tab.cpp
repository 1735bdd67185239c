/*
 * Builds the troubleshooting tab around a core Console: a port list, a reader sheet with command
 * buttons and a free command line, and a modal download window. Each user action goes to the
 * Console and is followed by showConsole, which copies the Console's command field and sheet
 * visibility back to the widgets. A command that needs a read-back starts the pause_ timer and
 * disables the controls; pauseOver then completes it. enter and leave bracket the tab's use, and
 * both stop any pending pause.
 */
#include "tapwire/ui/troubleshooting_tab.h"

#include <QApplication>
#include <QDialog>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTabWidget>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <algorithm>

#include "tapwire/ui/text_1252.h"
#include "tapwire/ui/port_list.h"

namespace tapwire::ui {
namespace {

// Where a ready-made command's button sits in the grid, and the object name the tests find it by.
struct ButtonPlace {
    ConsoleCommand command;
    const char *name;
    int row, column;
};

// Eight buttons in four rows of two; each button's text comes from readyCommand for its command.
constexpr ButtonPlace kButtons[] = {
    {ConsoleCommand::SerialNumber, "serialNumber", 0, 0},
    {ConsoleCommand::FirmwareVersion, "firmwareVersion", 0, 1},
    {ConsoleCommand::TriggerOn, "triggerOn", 1, 0},
    {ConsoleCommand::TriggerOff, "triggerOff", 1, 1},
    {ConsoleCommand::LaserOn, "laserOn", 2, 0},
    {ConsoleCommand::LaserOff, "laserOff", 2, 1},
    {ConsoleCommand::Reboot, "reboot", 3, 0},
    {ConsoleCommand::SaveConfig, "saveConfig", 3, 1},
};

// The answer wait holds the window for up to 5 seconds: the pointer says so.
class WaitCursor {
public:
    WaitCursor() { QApplication::setOverrideCursor(Qt::WaitCursor); }
    ~WaitCursor() { QApplication::restoreOverrideCursor(); }
    // Not copyable, so each override cursor is restored exactly once.
    WaitCursor(const WaitCursor &) = delete;
    WaitCursor &operator=(const WaitCursor &) = delete;
};

}  // namespace

TroubleshootingTab::TroubleshootingTab(Core &core, QWidget *parent)
    : QWidget(parent), core_(core), console_(core) {
    pause_.setSingleShot(true);
    // The pause is kept in hundredths of a second, and times ten gives the timer's milliseconds:
    // 100 hundredths make 1000 ms.
    pause_.setInterval(static_cast<int>(kPauseHundredths * 10));
    connect(&pause_, &QTimer::timeout, this, &TroubleshootingTab::pauseOver);

    list_ = new QTreeWidget(this);
    list_->setObjectName("consoleList");
    list_->setAccessibleName("Equipment rows");
    setPortListHeader(*list_);
    list_->setRootIsDecorated(false);
    list_->setAllColumnsShowFocus(true);
    // Wide enough for a port name, the longest model name and a short device, without a scroll bar.
    const QFontMetrics metrics = list_->fontMetrics();
    list_->setMinimumWidth(metrics.horizontalAdvance("COM999MC V3 Reader Driver/dev/ttyUSB0") + 64);
    connect(list_, &QTreeWidget::currentItemChanged, this, [this](QTreeWidgetItem *item) {
        // Refilling the list moves the current item too; showing_ keeps that refill from choosing
        // a port.
        if (showing_ || item == nullptr) return;
        // The item's top-level row is passed as the port's index.
        console_.choosePort(list_->indexOfTopLevelItem(item));
        showConsole();
    });

    readerSheet_ = new QTabWidget(this);
    readerSheet_->setObjectName("readerSheet");
    auto *page = new QWidget(readerSheet_);
    auto *grid = new QGridLayout;
    for (const ButtonPlace &b : kButtons) {
        auto *button = new QPushButton(ui::fromCp1252(tapwire::readyCommand(b.command).button), page);
        button->setObjectName(b.name);
        const ConsoleCommand command = b.command;
        connect(button, &QPushButton::clicked, this, [this, command] {
            // SaveConfig takes the download path with its progress window; every other button
            // sends a ready-made command.
            if (command == ConsoleCommand::SaveConfig)
                saveConfig();
            else
                readyCommand(command);
        });
        grid->addWidget(button, b.row, b.column);
        buttons_.push_back(button);
    }
    command_ = new QLineEdit(page);
    command_->setObjectName("command");
    // toCp1252 makes at most one byte of each character, so the bytes never exceed the field's
    // width.
    command_->setMaxLength(static_cast<int>(kCommandFieldWidth));
    command_->setMinimumWidth(command_->fontMetrics().averageCharWidth() * 30);
    // textEdited fires only on the user's typing, so the setText in showConsole does not write
    // back into the Console.
    connect(command_, &QLineEdit::textEdited, this,
            [this](const QString &text) { console_.commandField = ui::toCp1252(text); });
    auto *send = new QPushButton("Send", page);
    send->setObjectName("send");
    connect(send, &QPushButton::clicked, this, &TroubleshootingTab::sendFree);
    // Send is disabled together with the command buttons while busy.
    buttons_.push_back(send);
    auto *commandRow = new QHBoxLayout;
    auto *commandLabel = new QLabel("Command :", page);
    commandLabel->setBuddy(command_);  // its name for a screen reader
    commandRow->addWidget(commandLabel);
    commandRow->addWidget(command_, 1);
    commandRow->addWidget(send);
    auto *pageLayout = new QVBoxLayout(page);
    pageLayout->addLayout(grid);
    pageLayout->addLayout(commandRow);
    pageLayout->addStretch();
    readerSheet_->addTab(page, ui::fromCp1252(kMcV3Model));
    readerSheet_->setVisible(false);

    // The download's window: no caption text, only the bar. Modal, so that nothing else is
    // pressed while the download keeps the window alive.
    downloadWindow_ = new QDialog(this, Qt::Dialog | Qt::CustomizeWindowHint);
    downloadWindow_->setObjectName("downloadWindow");
    downloadWindow_->setWindowModality(Qt::ApplicationModal);
    downloadProgress_ = new QProgressBar(downloadWindow_);
    downloadProgress_->setObjectName("downloadProgress");
    auto *downloadLayout = new QVBoxLayout(downloadWindow_);
    downloadLayout->addWidget(downloadProgress_);
    downloadWindow_->resize(320, downloadWindow_->sizeHint().height());

    auto *layout = new QHBoxLayout(this);
    layout->addWidget(list_, 1);
    // The sheet takes twice the list's share of the spare width.
    layout->addWidget(readerSheet_, 2);
}

void TroubleshootingTab::enter() {
    // Stopped first, so no pauseOver can reach the Console after it has been re-entered.
    pause_.stop();
    setBusy(false);
    console_.enter();
    // Runs after console_.enter, so the list shows the Console's current row.
    showList();
    showConsole();
}

void TroubleshootingTab::leave() {
    // Stopped before the Console leaves, so pauseOver never finishes a command on a closed console
    // port.
    pause_.stop();
    console_.leave();
    setBusy(false);
}

void TroubleshootingTab::showList() {
    showing_ = true;
    showPortRows(*list_, core_.modes().workingCopy(), console_.currentRow(), core_.presentPorts());
    showing_ = false;
}

void TroubleshootingTab::showConsole() {
    readerSheet_->setVisible(console_.readerTabVisible());
    command_->setText(ui::fromCp1252(console_.commandField));
}

void TroubleshootingTab::setBusy(bool busy) {
    list_->setEnabled(!busy);
    command_->setEnabled(!busy);
    for (QPushButton *b : buttons_) b->setEnabled(!busy);
}

void TroubleshootingTab::readyCommand(ConsoleCommand command) {
    bool pause;
    {
        // The wait cursor covers only the Console's wait, and is restored before the widgets are
        // refreshed.
        WaitCursor wait;
        pause = console_.begin(command);
    }
    showConsole();
    // No read-back is needed, so the command is already complete.
    if (!pause) return;
    // The setting needs a moment before it reads back; the window stays alive meanwhile, but the
    // console takes nothing else until the question has been asked.
    setBusy(true);
    pause_.start();
}

void TroubleshootingTab::pauseOver() {
    {
        WaitCursor wait;
        console_.finish();
    }
    setBusy(false);
    showConsole();
}

void TroubleshootingTab::sendFree() {
    {
        WaitCursor wait;
        console_.send();
    }
    showConsole();
}

void TroubleshootingTab::saveConfig() {
    console_.saveConfig([this](const DownloadProgress &p) {
        // The last report hides the window whatever its numbers say.
        if (p.done) {
            downloadWindow_->hide();
            return;
        }
        if (!downloadWindow_->isVisible()) downloadWindow_->show();
        // The total is clamped into int for the bar: a total of 5,000,000,000 shows as
        // 2,147,483,647, and a negative total gives 0.
        const int total = static_cast<int>(std::clamp<int64_t>(p.total, 0, INT32_MAX));
        if (downloadProgress_->maximum() != total) downloadProgress_->setRange(0, total);
        // The received count is capped at the total, so the bar never overruns.
        downloadProgress_->setValue(static_cast<int>(std::min<int64_t>(static_cast<int64_t>(p.received), total)));
        // Lets the window repaint the bar while the download runs inside this call.
        QCoreApplication::processEvents();
    });
    showConsole();
}

}  // namespace tapwire::ui
