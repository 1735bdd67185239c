#include "tapwire/ui/main_window.h"

#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QClipboard>
#include <QCloseEvent>
#include <QComboBox>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QGridLayout>
#include <QGroupBox>
#include <QScrollBar>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QStyle>
#include <QSystemTrayIcon>
#include <QTabWidget>
#include <QVBoxLayout>
#include <algorithm>

#include "runtime/message.h"
#include "runtime/texts.h"
#include "tapwire/app/desktop.h"
#include "tapwire/app/entry.h"
#include "tapwire/ui/text_1252.h"
#include "tapwire/ui/ascii_table.h"
#include "tapwire/ui/interface_tab.h"
#include "tapwire/ui/port_list.h"
#include "tapwire/ui/port_watcher.h"
#include "tapwire/ui/resources.h"
#include "tapwire/ui/theme.h"
#include "tapwire/ui/tray.h"
#include "tapwire/ui/troubleshooting_tab.h"

namespace tapwire::ui {

namespace {

// The prefix and suffix choices, in the order the combos list them, and the settings text each one
// stores. "Other" keeps whatever the free field holds.
// No licence has been granted for Tapwire yet; About says so rather than name one.
constexpr const char *kLicence = "all rights reserved (no public licence has been chosen yet)";

enum KeyChoice { ChoiceNone, ChoiceEnter, ChoiceTab, ChoiceOther };
const char *const kKeyChoiceTexts[] = {"None", "Enter", "Tab", "Other"};
const char *const kKeyChoiceSettings[] = {"", "<13>", "<9>", nullptr};

int keyChoiceOf(const std::string &setting) {
    for (int c = ChoiceNone; c < ChoiceOther; ++c)
        if (setting == kKeyChoiceSettings[c]) return c;
    return ChoiceOther;
}

}  // namespace

MainWindow::MainWindow(Core &core, app::KeyStatus keys, MainWindowOptions options, QWidget *parent)
    : QWidget(parent), core_(core), keys_(std::move(keys)), ticks_(core) {
    setWindowTitle(QStringLiteral("Tapwire (Version %1)[*]").arg(QString::fromLatin1(app::kVersion)));
    setWindowIcon(tapwireIcon());

    tray_ = new Tray(tapwireIcon(),
                     options.trayAvailable ? options.trayAvailable : &QSystemTrayIcon::isSystemTrayAvailable,
                     this);
    connect(tray_, &Tray::restoreRequested, this, &MainWindow::restoreFromTray);
    connect(tray_, &Tray::closeRequested, this, &QWidget::close, Qt::QueuedConnection);

    // The window's opening: the core reads the settings and logs the start before the controls
    // show them.
    core_.log().onDisplayChanged = [this] { showLog(); };
    // Keys typed while one of our windows is active would press its buttons: the readings wait.
    // Asked only when the keyboard backend cannot tell whose window has the focus (uinput).
    core_.setOwnWindowActive([] { return QGuiApplication::applicationState() == Qt::ApplicationActive; });
    core_.open();
    app::useKeyOutput(core_, keys_);
    // The port routines take a 16-bit window number; ours only names the window in their reports.
    core_.setWindow(static_cast<uint16_t>(winId() & 0xFFFF));

    tabs_ = new QTabWidget(this);
    tabs_->setObjectName("tabs");
    tabs_->setUsesScrollButtons(false);  // all seven tabs in view: the window is as wide as they need
    tabs_->addTab(makeAboutTab(), "About");
    tabs_->addTab(makeReadingTab(), "Reading");
    tabs_->addTab(makeParametersTab(), "Parameters");
    interfaceTab_ = new InterfaceTab(core_, this);
    connect(interfaceTab_, &InterfaceTab::asciiTableRequested, this, &MainWindow::showAsciiTable);
    connect(interfaceTab_, &InterfaceTab::settingsEdited, this, &MainWindow::showUnsaved);
    tabs_->addTab(interfaceTab_, "RS-232 Interface");
    tabs_->addTab(makeKeyboardTab(), "Keyboard interface");
    tabs_->addTab(makeLogTab(), "Log");
    troubleshootingTab_ = new TroubleshootingTab(core_, this);
    tabs_->addTab(troubleshootingTab_, "Troubleshooting");
    connect(tabs_, &QTabWidget::currentChanged, this, &MainWindow::onTabChanged);

    saveButton_ = new QPushButton("Save", this);
    saveButton_->setObjectName("save");
    connect(saveButton_, &QPushButton::clicked, this, &MainWindow::save);
    // The style's cross in the button's own text colour, so it shows on a dark palette too.
    auto *closeButton = new QPushButton(
        tintedIcon(style()->standardIcon(QStyle::SP_DialogCloseButton), palette().color(QPalette::ButtonText)),
        "Close", this);
    closeButton->setObjectName("close");
    connect(closeButton, &QPushButton::clicked, this, &QWidget::close);

    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(saveButton_);
    buttons->addWidget(closeButton);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(tabs_);
    layout->addLayout(buttons);

    showLog();
    applyReadingState();
    showReadingPorts();
    resize(sizeHint().expandedTo(QSize(720, 440)));

    // Devices plugged in or out while the window is open show in every port list at once.
    portWatcher_ = new PortWatcher(core_, options.watchedFolders, this);
    connect(portWatcher_, &PortWatcher::portsChanged, this, [this] {
        interfaceTab_->portsChanged();
        troubleshootingTab_->portsChanged();
        showReadingPorts();
    });

    // A first start has no equipment to read: the window opens where it is set up.
    if (core_.firstStart() && core_.settings().glo.autoStart != 1) tabs_->setCurrentIndex(Interface);

    ticks_.start();

    connect(qApp, &QCoreApplication::aboutToQuit, this, &MainWindow::shutDown);

    // Automatic start: reading starts and the window goes to the tray without the user, once the
    // event loop runs (the window is shown by then).
    if (core_.settings().glo.autoStart == 1) {
        QMetaObject::invokeMethod(
            this,
            [this] {
                startReading();
                showMinimized();
            },
            Qt::QueuedConnection);
    }
}

MainWindow::~MainWindow() {
    shutDown();
    core_.log().onDisplayChanged = nullptr;
}

QString MainWindow::aboutText() const {
    // What support asks for first, in the words a user can read out or paste into a message.
    const std::string library = app::loadedLibraryFile();
    QStringList lines;
    lines << QStringLiteral("Tapwire %1").arg(QString::fromLatin1(app::kVersion))
          << QStringLiteral("QEL_UTIL library: %1")
                 .arg(library.empty() ? QStringLiteral("linked in, version %1").arg(QString::fromLatin1(app::kVersion))
                                      : QString::fromLocal8Bit(library.c_str()))
          << QStringLiteral("Licence: %1").arg(QString::fromLatin1(kLicence))
          << QStringLiteral("Settings and log folder: %1").arg(QString::fromLocal8Bit(core_.folder().c_str()))
          << QStringLiteral("Keyboard output: %1").arg(ui::fromCp1252(app::keyStatusLine(keys_)))
          << QStringLiteral("Qt: %1 (built with %2), platform %3")
                 .arg(QString::fromLatin1(qVersion()), QStringLiteral(QT_VERSION_STR),
                      QGuiApplication::platformName());
    return lines.join(QLatin1Char('\n'));
}

QWidget *MainWindow::makeAboutTab() {
    auto *page = new QWidget;
    auto *picture = new QLabel;
    // Drawn for the screen's scale, so it stays sharp at 200 %.
    picture->setPixmap(tapwireIcon().pixmap(QSize(96, 96), devicePixelRatioF()));
    picture->setAlignment(Qt::AlignTop);
    picture->setAccessibleName("Tapwire icon");

    auto *name = new QLabel("Tapwire");
    QFont big = name->font();
    big.setPointSizeF(big.pointSizeF() * 1.8);
    big.setBold(true);
    name->setFont(big);
    auto *description = new QLabel(
        "Tapwire turns serial-port equipment (bar-code scanners, RFID readers, animal-identification "
        "readers) into keyboard input: it reads each complete reading, drops unwanted and repeated "
        "ones, and types it into the window that has the keyboard focus, with an optional prefix "
        "and suffix key.");
    description->setWordWrap(true);
    auto *facts = new QLabel(aboutText());
    facts->setObjectName("aboutFacts");
    facts->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    facts->setWordWrap(true);
    facts->setAccessibleName("Version and support information");
    auto *copy = new QPushButton("Copy support information");
    copy->setObjectName("copyAbout");
    connect(copy, &QPushButton::clicked, this, [this] { QGuiApplication::clipboard()->setText(aboutText()); });

    auto *copyRow = new QHBoxLayout;
    copyRow->addWidget(copy);
    copyRow->addStretch();
    auto *text = new QVBoxLayout;
    text->addWidget(name);
    text->addSpacing(8);
    text->addWidget(description);
    text->addSpacing(12);
    text->addWidget(facts);
    text->addSpacing(8);
    text->addLayout(copyRow);
    text->addStretch();
    auto *layout = new QHBoxLayout(page);
    layout->addWidget(picture);
    layout->addSpacing(16);
    layout->addLayout(text, 1);
    return page;
}

QWidget *MainWindow::makeReadingTab() {
    auto *page = new QWidget;
    startButton_ = new QPushButton("Start Reading");
    startButton_->setObjectName("startReading");
    connect(startButton_, &QPushButton::clicked, this, &MainWindow::startReading);
    stopButton_ = new QPushButton("Stop Reading");
    stopButton_->setObjectName("stopReading");
    connect(stopButton_, &QPushButton::clicked, this, &MainWindow::stopReading);
    for (QPushButton *b : {startButton_, stopButton_}) b->setMinimumSize(140, 40);

    auto *keyboard = new QLabel;
    keyboard->setObjectName("keyboardStatus");
    keyboard->setWordWrap(true);
    keyboardStatus_ = keyboard;
    showKeyboardStatus();
    readingHint_ = new QLabel(
        "No equipment is set up yet: on the RS-232 Interface tab, tick \"Actif:\" and choose the "
        "port and model of your reader, then Save and Start Reading.");
    readingHint_->setObjectName("readingHint");
    readingHint_->setWordWrap(true);
    readingPorts_ = new QLabel;
    readingPorts_->setObjectName("readingPorts");
    readingPorts_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    readingPorts_->setWordWrap(true);
    lastEvent_ = new QLabel;
    lastEvent_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    lastEvent_->setObjectName("lastEvent");
    lastEvent_->setWordWrap(true);

    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(startButton_);
    buttons->addSpacing(24);
    buttons->addWidget(stopButton_);
    buttons->addStretch();
    auto *layout = new QVBoxLayout(page);
    layout->addWidget(readingHint_);
    layout->addWidget(readingPorts_);
    layout->addStretch();
    layout->addLayout(buttons);
    layout->addStretch();
    layout->addWidget(keyboard);
    layout->addWidget(lastEvent_);
    return page;
}

QWidget *MainWindow::makeParametersTab() {
    auto *page = new QWidget;
    GlobalSettings &glo = core_.globals();

    auto *group = new QGroupBox("Start reading");
    QFont bold = group->font();
    bold.setBold(true);
    group->setFont(bold);
    auto *automatic = new QRadioButton("Automatically");
    automatic->setObjectName("autoStart");
    auto *manual = new QRadioButton("Manually");
    manual->setObjectName("manualStart");
    auto *choice = new QButtonGroup(group);
    QFont plain = bold;
    plain.setBold(false);  // set, not inherited: only the caption is bold
    for (QRadioButton *b : {automatic, manual}) {
        b->setFont(plain);
        choice->addButton(b);
    }
    (glo.autoStart == 1 ? automatic : manual)->setChecked(true);
    // Takes effect at the next program start, once saved.
    connect(automatic, &QRadioButton::toggled, this, [&glo](bool on) { glo.autoStart = on ? 1 : 0; });
    connect(automatic, &QRadioButton::toggled, this, &MainWindow::showUnsaved);
    auto *groupLayout = new QVBoxLayout(group);
    groupLayout->addWidget(automatic);
    groupLayout->addWidget(manual);

    auto *duplicate = new QSpinBox;
    duplicate->setObjectName("duplicateDelay");
    duplicate->setRange(0, 999);
    duplicate->setSingleStep(1);
    duplicate->setValue(std::clamp(glo.duplicateDelais, 0, 999));
    connect(duplicate, &QSpinBox::valueChanged, this, [&glo](int v) { glo.duplicateDelais = v; });
    connect(duplicate, &QSpinBox::valueChanged, this, &MainWindow::showUnsaved);

    auto *row = new QHBoxLayout;
    auto *duplicateLabel = new QLabel("Exclude duplicate within XX seconds:");
    duplicateLabel->setBuddy(duplicate);  // its name for a screen reader
    row->addWidget(duplicateLabel);
    row->addWidget(duplicate);
    row->addStretch();
    auto *layout = new QVBoxLayout(page);
    layout->addWidget(group);
    layout->addSpacing(12);
    layout->addLayout(row);
    layout->addStretch();
    return page;
}

void MainWindow::makeKeyChoice(QComboBox *&choice, QLineEdit *&text, std::string &setting, const char *name) {
    choice = new QComboBox;
    choice->setObjectName(QStringLiteral("%1Choice").arg(name));
    for (const char *t : kKeyChoiceTexts) choice->addItem(t);
    text = new QLineEdit;
    text->setObjectName(QStringLiteral("%1Text").arg(name));
    text->setMaxLength(static_cast<int>(kKeyTextWidth));
    text->setToolTip("A key code (27 is Escape), or <code> for a character, e.g. <13>; see \"ASCII\"");

    // The free field shows the setting itself, so "Other" chosen after "Enter" still shows <13>
    // until the user edits it.
    QLineEdit *field = text;
    connect(text, &QLineEdit::textEdited, this, [&setting](const QString &t) {
        setting = ui::toCp1252(t).substr(0, kKeyTextWidth);
    });
    connect(choice, &QComboBox::currentIndexChanged, this, [field, &setting](int index) {
        field->setVisible(index == ChoiceOther);
        if (index >= ChoiceNone && index < ChoiceOther) setting = kKeyChoiceSettings[index];
        field->setText(ui::fromCp1252(setting));
    });
    connect(text, &QLineEdit::textEdited, this, &MainWindow::showUnsaved);
    connect(choice, &QComboBox::currentIndexChanged, this, &MainWindow::showUnsaved);
}

void MainWindow::loadKeyChoice(QComboBox *choice, QLineEdit *text, const std::string &setting) {
    text->setText(ui::fromCp1252(setting));
    const int index = keyChoiceOf(setting);
    if (choice->currentIndex() == index) text->setVisible(index == ChoiceOther);
    choice->setCurrentIndex(index);
}

QWidget *MainWindow::makeKeyboardTab() {
    auto *page = new QWidget;
    GlobalSettings &glo = core_.globals();
    makeKeyChoice(prefixChoice_, prefixText_, glo.keyboardStartWith, "prefix");
    makeKeyChoice(suffixChoice_, suffixText_, glo.keyboardEndWith, "suffix");
    loadKeyChoice(prefixChoice_, prefixText_, glo.keyboardStartWith);
    loadKeyChoice(suffixChoice_, suffixText_, glo.keyboardEndWith);

    auto *delay = new QSpinBox;
    delay->setObjectName("keyDelay");
    delay->setRange(0, 1000);
    delay->setValue(std::clamp(glo.keyDelay, 0, 1000));
    delay->setToolTip("0 types each reading at once; a few milliseconds help slow programs keep up");
    connect(delay, &QSpinBox::valueChanged, this, [&glo](int v) { glo.keyDelay = v; });
    connect(delay, &QSpinBox::valueChanged, this, &MainWindow::showUnsaved);

    auto *ascii = new QPushButton("ASCII");
    ascii->setObjectName("ascii");
    connect(ascii, &QPushButton::clicked, this, &MainWindow::showAsciiTable);

    // Each label names its control for a screen reader.
    auto labelFor = [](const char *text, QWidget *control) {
        auto *label = new QLabel(text);
        label->setBuddy(control);
        return label;
    };
    prefixText_->setAccessibleName("Free prefix");
    suffixText_->setAccessibleName("Free suffix");
    auto *grid = new QGridLayout;
    grid->addWidget(labelFor("Prefix:", prefixChoice_), 0, 0);
    grid->addWidget(prefixChoice_, 0, 1);
    grid->addWidget(prefixText_, 0, 2);
    grid->addWidget(labelFor("Suffix:", suffixChoice_), 1, 0);
    grid->addWidget(suffixChoice_, 1, 1);
    grid->addWidget(suffixText_, 1, 2);
    grid->addWidget(labelFor("Delay between keys (ms):", delay), 2, 0);
    grid->addWidget(delay, 2, 1);
    grid->setColumnStretch(3, 1);
    grid->setColumnMinimumWidth(2, 180);

    auto *asciiRow = new QHBoxLayout;
    asciiRow->addWidget(ascii);
    asciiRow->addStretch();
    auto *layout = new QVBoxLayout(page);
    layout->addLayout(grid);
    layout->addSpacing(12);
    layout->addLayout(asciiRow);
    layout->addStretch();
    return page;
}

QWidget *MainWindow::makeLogTab() {
    auto *page = new QWidget;
    auto *logging = new QCheckBox("Enable logging :");
    logging->setObjectName("logActive");
    logging->setLayoutDirection(Qt::RightToLeft);  // the box after its text
    logging->setChecked(core_.settings().glo.logActive == 1);
    connect(logging, &QCheckBox::toggled, this, [this](bool on) {
        core_.globals().logActive = on ? 1 : 0;
        core_.log().setLogActive(core_.globals().logActive);
        showUnsaved();
    });
    logView_ = new QPlainTextEdit;
    logView_->setObjectName("logView");
    logView_->setAccessibleName("Activity log, newest line first");
    logView_->setReadOnly(true);
    logView_->setLineWrapMode(QPlainTextEdit::NoWrap);
    logView_->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));

    auto *row = new QHBoxLayout;
    row->addWidget(logging);
    row->addStretch();
    auto *layout = new QVBoxLayout(page);
    layout->addLayout(row);
    layout->addWidget(logView_);
    return page;
}

void MainWindow::showLog() {
    if (!logView_) return;  // the core logs its start before the tabs exist
    QString text = ui::fromCp1252(core_.log().display());
    text.remove(QLatin1Char('\r'));
    // Newest line first. At the top the view follows the new lines; scrolled down to read older
    // ones, it keeps them in view while new lines come in above.
    QScrollBar *bar = logView_->verticalScrollBar();
    const int horizontal = logView_->horizontalScrollBar()->value();
    const bool atTop = bar->value() == bar->minimum();
    const int position = bar->value();
    const QString before = logView_->toPlainText();
    logView_->setPlainText(text);
    logView_->horizontalScrollBar()->setValue(horizontal);
    if (!atTop) {
        // The lines added above the old first line move what the user was reading down by as
        // many lines (the view scrolls by lines).
        const QString oldFirst = before.left(before.indexOf(QLatin1Char('\n')));
        const qsizetype at = oldFirst.isEmpty() ? -1 : text.indexOf(oldFirst);
        const int added = at < 0 ? 0 : static_cast<int>(text.left(at).count(QLatin1Char('\n')));
        bar->setValue(position + added);
    }
    const qsizetype end = text.indexOf(QLatin1Char('\n'));
    if (lastEvent_) lastEvent_->setText(end < 0 ? text : text.left(end));
    showKeyboardStatus();
}

void MainWindow::showKeyboardStatus() {
    if (!keyboardStatus_) return;
    // While readings wait, the line says why instead of what types.
    const TypingHold hold = core_.typingHold();
    QString text = ui::fromCp1252(app::keyStatusLine(keys_));
    if (hold == TypingHold::OwnWindowFocused)
        text = QString::fromLatin1(kTypingPausedOwnWindow) + QStringLiteral(": readings wait until another application has the focus");
    else if (hold == TypingHold::OutputLost)
        text = QStringLiteral("Typing paused: the keyboard output is lost; readings wait until it is back");
    if (keyboardStatus_->text() == text) return;
    keyboardStatus_->setText(text);
    QPalette palette = keyboardStatus_->parentWidget() ? keyboardStatus_->parentWidget()->palette() : this->palette();
    if (!keys_.typing || hold != TypingHold::None) palette.setColor(QPalette::WindowText, warningColor(palette));
    keyboardStatus_->setPalette(palette);
}

void MainWindow::onTabChanged(int index) {
    leaveTab(currentTab_);
    currentTab_ = index;
    enterTab(index);
    showUnsaved();
}

void MainWindow::leaveTab(int index) {
    // The core leaves the port test or the console: the port they opened is closed, and the
    // edited rows become the table that reading uses.
    if (index == Interface)
        interfaceTab_->leave();
    else if (index == Troubleshooting)
        troubleshootingTab_->leave();
    showReadingPorts();
}

void MainWindow::showReadingPorts() {
    if (!readingPorts_) return;
    QStringList lines;
    for (const PortRow &row : core_.settings().qparaPc) {
        if (row.actif == 0 || rt::isBlank(row.portCom)) continue;
        lines << QStringLiteral("%1 \u2014 %2 (%3)")
                     .arg(ui::fromCp1252(std::string(rt::trimRight(row.portCom))),
                          deviceText(core_.presentPorts(), row.portCom),
                          ui::fromCp1252(std::string(rt::trimRight(row.showModele))));
    }
    readingHint_->setVisible(lines.isEmpty());
    readingPorts_->setVisible(!lines.isEmpty());
    readingPorts_->setText(lines.join(QLatin1Char('\n')));
}

void MainWindow::enterTab(int index) {
    if (index == Interface) interfaceTab_->enter();
    if (index == Troubleshooting) troubleshootingTab_->enter();
    // The console edits no settings; the port editor's rows are saved as edited there.
    saveButton_->setEnabled(index != Troubleshooting && !core_.modes().reading());
}

void MainWindow::applyReadingState() {
    const bool reading = core_.modes().reading();
    for (int tab : {Parameters, Interface, Keyboard, Troubleshooting}) tabs_->setTabEnabled(tab, !reading);
    startButton_->setEnabled(!reading);
    stopButton_->setEnabled(reading);
    saveButton_->setEnabled(!reading && currentTab_ != Troubleshooting);
}

void MainWindow::startReading() {
    if (!core_.modes().startReading()) return;
    applyReadingState();
    ticks_.start();
}

void MainWindow::stopReading() {
    if (!core_.modes().stopReading()) return;
    applyReadingState();
}

bool MainWindow::save() {
    const bool saved = core_.save();
    showUnsaved();
    if (saved) return true;
    core_.log().showAndLog("Cannot write the settings file RS232.ini");
    std::string text = "The settings could not be written to " + core_.settingsPath() + ".";
    if (!core_.settingsProblem().empty())
        text += " The file there was not read at the start (" + core_.settingsProblem() +
                "): Save does not replace it.";
    rt::showMessage({text, "Save", rt::Icon::Warning, rt::Buttons::Ok});
    return false;
}

void MainWindow::showUnsaved() { setWindowModified(core_.unsavedChanges()); }

void MainWindow::showAsciiTable() {
    auto *table = new AsciiTable(this);
    table->setAttribute(Qt::WA_DeleteOnClose);
    table->open();
}

void MainWindow::changeEvent(QEvent *event) {
    QWidget::changeEvent(event);
    if (event->type() == QEvent::WindowStateChange && isMinimized() && isVisible()) {
        // Hiding while the window manager is still minimising confuses some of them: hide once
        // this event is over.
        QMetaObject::invokeMethod(this, &MainWindow::minimiseToTray, Qt::QueuedConnection);
    }
}

void MainWindow::minimiseToTray() {
    if (!isMinimized() || !isVisible()) return;
    // Without a tray host the window stays minimised on the task bar; a later minimise tries again.
    if (tray_->show()) hide();
}

void MainWindow::restoreFromTray() {
    tray_->remove();
    showNormal();
    setWindowState((windowState() & ~Qt::WindowMinimized) | Qt::WindowActive);
    raise();
    activateWindow();
}

void MainWindow::keyPressEvent(QKeyEvent *event) {
    // Escape closes nothing: Tapwire types keys, an Escape prefix among them, and a stray one
    // landing in this window must not end the program. Close stays on its button, the close
    // box and the tray menu.
    if (event->key() == Qt::Key_Escape) {
        event->accept();
        return;
    }
    QWidget::keyPressEvent(event);
}

void MainWindow::closeWithoutAsking() {
    endingFromOutside_ = true;
    close();
}

bool MainWindow::mayClose() {
    showUnsaved();
    if (!core_.unsavedChanges()) return true;
    // A second request (the tray menu behind the box) while the question is open waits for it.
    if (asking_) return false;
    asking_ = true;
    const rt::Answer answer =
        rt::showMessage({"Save changes?", "Tapwire", rt::Icon::Question, rt::Buttons::SaveDiscardCancel});
    asking_ = false;
    if (shutDown_) return true;  // ended from outside while the question was open
    if (answer == rt::Answer::Discard || (answer == rt::Answer::Save && save())) return true;
    // The window stays. Closed from the tray menu, it has no icon left to come back by: the icon
    // comes back, or the window where there is no tray any more.
    if (!isVisible() && !tray_->show()) restoreFromTray();
    return false;
}

void MainWindow::closeEvent(QCloseEvent *event) {
    if (!shutDown_ && !endingFromOutside_ && !mayClose()) {
        event->ignore();
        return;
    }
    // An end from outside cannot wait for an answer; the log keeps what it cost.
    if (!shutDown_ && endingFromOutside_ && core_.unsavedChanges())
        core_.log().showAndLog("Unsaved settings were not saved");
    const bool first = !shutDown_;
    shutDown();
    event->accept();
    if (first) emit closed();
}

void MainWindow::shutDown() {
    // Reached from the close request, the end of the session and the end of the program; only the
    // first one counts. The core closes whatever its mode opened, and logs nothing but the close.
    if (shutDown_) return;
    shutDown_ = true;
    ticks_.stop();
    tray_->remove();
    core_.close();
}

}  // namespace tapwire::ui
