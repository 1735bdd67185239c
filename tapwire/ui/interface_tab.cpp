/*
 * Builds the RS-232 tab's controls and moves values between them and the core's PortEditor. Each
 * user edit writes into editor_.screen, calls the editor event that matches the control, and then
 * showEdit redraws the row list, the screen values and the test area and emits settingsEdited.
 * While the tab fills its own controls, showing_ is set, so the signals those changes raise are
 * not taken as the user's. The port combo is backed by a two-column model of names and devices,
 * rebuilt by fillPortChoices. The editor calls back through onTestChanged to redraw the test area
 * alone.
 */
#include "tapwire/ui/interface_tab.h"

#include <QCheckBox>
#include <QColor>
#include <QComboBox>
#include <QDate>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QSpinBox>
#include <QStandardItemModel>
#include <QTime>
#include <QTreeView>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "runtime/clock.h"
#include "tapwire/ui/text_1252.h"
#include "tapwire/ui/port_list.h"

namespace tapwire::ui {
namespace {

// Adds each choice in order, converted from CP1252, so the list indexes match the order of the
// choice table.
void fillChoices(QComboBox *combo, auto choices) {
    for (std::string_view c : choices) combo->addItem(ui::fromCp1252(c));
}

// A spin box shows the row's value even when the screen range does not hold it (0 on a blank
// row), instead of clamping it and so changing the row behind the user's back.
void showSpin(QSpinBox *spin, int value, int min, int max) {
    // The range is widened to hold the value: with a screen range of 5 to 8, a value of 12 gives 5
    // to 12 and a value of 0 gives 0 to 8.
    spin->setRange(std::min(value, min), std::max(value, max));
    // Qt shows the special text only at the range minimum, so a 0 that became the minimum shows as
    // a blank; any other value clears the text left by a previous row.
    spin->setSpecialValueText(value == 0 ? QStringLiteral(" ") : QString());
    spin->setValue(value);
}

// Gives the moment as the system locale's short date and short time, both converted to CP1252 for
// the editor.
std::pair<std::string, std::string> localShortDateTime(const rt::Moment &m) {
    const rt::Date d = rt::dateOfDay(m.day);
    // A positive time is taken one lower; zero or less counts as 0. The result is read as
    // hundredths of a second.
    const int t = m.time > 0 ? m.time - 1 : 0;
    const QLocale locale = QLocale::system();
    const QDate date(d.year, d.month, d.day);
    // The seconds come from t / 100 % 60: for example, t = 367250 gives 3672 % 60 = 12.
    const QTime time(t / rt::kHundredthsPerHour, t / rt::kHundredthsPerMinute % 60, t / 100 % 60);
    return {ui::toCp1252(locale.toString(date, QLocale::ShortFormat)),
            ui::toCp1252(locale.toString(time, QLocale::ShortFormat))};
}

}  // namespace

InterfaceTab::InterfaceTab(Core &core, QWidget *parent)
    : QWidget(parent), core_(core), editor_(core) {
    // The editor formats its dates through this function, so the tab supplies the locale while the
    // editor stays free of Qt.
    editor_.shortDateTime = localShortDateTime;
    // Only the test area is redrawn here, because the editor's test changes touch neither the list
    // nor the settings.
    editor_.onTestChanged = [this] { showTest(); };

    list_ = new QTreeWidget(this);
    list_->setObjectName("portList");
    list_->setAccessibleName("Equipment rows");
    setPortListHeader(*list_);
    list_->setRootIsDecorated(false);
    list_->setUniformRowHeights(true);
    list_->setAllColumnsShowFocus(true);
    // showList refills the list and raises this signal with showing_ set, so only a user's row
    // change reaches the editor; a null item means no row is current.
    connect(list_, &QTreeWidget::currentItemChanged, this, [this](QTreeWidgetItem *item) {
        if (showing_ || item == nullptr) return;
        editor_.selectRow(list_->indexOfTopLevelItem(item));
        showEdit();
    });

    actif_ = new QCheckBox("Actif:", this);
    actif_->setObjectName("actif");
    // clicked fires only on a user action, not on the setChecked call in showScreen, so the
    // showing_ guard is a second safeguard.
    connect(actif_, &QCheckBox::clicked, this, [this](bool ticked) {
        if (showing_) return;
        editor_.actifToggled(ticked);
        showEdit();
    });

    settingsGroup_ = new QGroupBox(this);
    settingsGroup_->setObjectName("settingsGroup");
    port_ = makeCombo("port");
    // The port choice opens as a table: the name, then the device it leads to. The name alone is
    // the combo's text, so a typed name and a chosen one read the same.
    auto *portView = new QTreeView(port_);
    portView->setRootIsDecorated(false);
    portView->setHeaderHidden(true);
    portView->setUniformRowHeights(true);
    portView->setAllColumnsShowFocus(true);
    portView->setSelectionBehavior(QAbstractItemView::SelectRows);
    portView->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Two columns, the port name and its device, owned by the combo; only column 0 becomes the
    // combo's text and is searched by findText.
    portChoices_ = new QStandardItemModel(0, 2, port_);
    port_->setModel(portChoices_);
    port_->setView(portView);
    port_->setModelColumn(0);
    portDevice_ = new QLabel(settingsGroup_);
    portDevice_->setObjectName("portDevice");
    portDevice_->setWordWrap(true);
    portDevice_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    model_ = makeCombo("model");
    fillChoices(model_, kModelChoices);
    speed_ = makeCombo("speed");
    fillChoices(speed_, kSpeedChoices);
    parity_ = makeCombo("parity");
    fillChoices(parity_, kParityChoices);
    flowControl_ = makeCombo("flowControl");
    fillChoices(flowControl_, kFlowControlChoices);
    terminator_ = makeCombo("terminator");
    fillChoices(terminator_, kTerminatorChoices);

    dataBits_ = new QSpinBox(settingsGroup_);
    dataBits_->setObjectName("dataBits");
    stopBits_ = new QSpinBox(settingsGroup_);
    stopBits_->setObjectName("stopBits");
    for (QSpinBox *spin : {dataBits_, stopBits_}) {
        spin->setKeyboardTracking(false);  // one change per accepted value, not per key
        // The lambda captures the spin box so it knows which screen field, data bits or stop bits,
        // receives the value.
        connect(spin, &QSpinBox::valueChanged, this, [this, spin](int value) {
            if (showing_) return;
            (spin == dataBits_ ? editor_.screen.dataBits : editor_.screen.stopBits) = value;
            editor_.settingChanged();
            showEdit();
        });
    }

    freeTerminator_ = new QLineEdit(settingsGroup_);
    freeTerminator_->setObjectName("freeTerminator");
    freeTerminator_->setAccessibleName("Free terminator");
    // The field refuses more characters than the stored free terminator can hold.
    freeTerminator_->setMaxLength(static_cast<int>(kFreeTerminatorWidth));
    connect(freeTerminator_, &QLineEdit::editingFinished, this, [this] {
        // editingFinished also fires when focus leaves without an edit; comparing with the screen
        // value keeps that from raising a second editor event.
        const std::string text = ui::toCp1252(freeTerminator_->text());
        if (showing_ || text == editor_.screen.freeTerminator) return;
        editor_.screen.freeTerminator = text;
        editor_.freeTerminatorAccepted();
        showEdit();
    });

    auto *ascii = new QPushButton("ASCII", settingsGroup_);
    ascii->setObjectName("ascii");
    // The tab does not open the table itself; the owner connected to this signal does.
    connect(ascii, &QPushButton::clicked, this, &InterfaceTab::asciiTableRequested);

    auto *terminatorRow = new QHBoxLayout;
    terminatorRow->addWidget(terminator_);
    terminatorRow->addWidget(freeTerminator_);
    terminatorRow->addWidget(ascii);
    auto *form = new QFormLayout(settingsGroup_);
    auto *portRow = new QHBoxLayout;
    portRow->addWidget(port_);
    portRow->addWidget(portDevice_, 1);
    form->addRow("Port :", portRow);
    form->addRow("Model :", model_);
    form->addRow("Bits/s:", speed_);
    form->addRow("Parity:", parity_);
    form->addRow("Data bits:", dataBits_);
    form->addRow("Stop bits:", stopBits_);
    form->addRow("Flow control:", flowControl_);
    form->addRow("Terminator:", terminatorRow);

    testGroup_ = new QGroupBox("Test RS-232", this);
    testGroup_->setObjectName("testGroup");
    QFont bold = testGroup_->font();
    bold.setBold(true);
    testGroup_->setFont(bold);
    testDisplay_ = new QPlainTextEdit(testGroup_);
    testDisplay_->setObjectName("testDisplay");
    testDisplay_->setReadOnly(true);
    // Only the group's title is bold; a font copied without an explicit weight would inherit it.
    QFont normal = font();
    normal.setBold(false);
    testDisplay_->setFont(normal);
    testProgress_ = new QProgressBar(testGroup_);
    testProgress_->setObjectName("testProgress");
    // The bar's range matches the scale of editor_.progress().
    testProgress_->setRange(0, kTestProgressMax);
    testProgress_->setTextVisible(false);
    // The state of the tested port, in place of a box at each change that reopens it.
    portStatus_ = new QLabel(testGroup_);
    portStatus_->setObjectName("portStatus");
    portStatus_->setFont(normal);
    portStatus_->setWordWrap(true);
    portStatus_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    auto *testLayout = new QVBoxLayout(testGroup_);
    testLayout->addWidget(portStatus_);
    testLayout->addWidget(testDisplay_);
    testLayout->addWidget(testProgress_);

    // The warning stays hidden until showScreen receives a non-empty warning from the editor.
    portWarning_ = new QLabel(this);
    portWarning_->setObjectName("portWarning");
    portWarning_->setWordWrap(true);
    portWarning_->hide();

    auto *editorColumn = new QVBoxLayout;
    editorColumn->addWidget(actif_);
    editorColumn->addWidget(settingsGroup_);
    editorColumn->addWidget(portWarning_);
    editorColumn->addStretch();
    auto *top = new QHBoxLayout;
    top->addWidget(list_, 1);
    top->addLayout(editorColumn, 1);
    auto *layout = new QVBoxLayout(this);
    layout->addLayout(top);
    layout->addWidget(testGroup_, 1);
}

// Each combo is editable, so it reports a change by two routes: activated for a pick from the
// list, and the line edit's editingFinished for a typed name.
QComboBox *InterfaceTab::makeCombo(const char *name) {
    auto *combo = new QComboBox(settingsGroup_);
    combo->setObjectName(name);
    // A typed value is taken as it is; it does not join the choices.
    combo->setEditable(true);
    combo->setInsertPolicy(QComboBox::NoInsert);
    // activated fires even when the same item is picked again, which is why a choice is always
    // accepted.
    connect(combo, &QComboBox::activated, this, [this, combo] { comboAccepted(combo, true); });
    connect(combo->lineEdit(), &QLineEdit::editingFinished, this,
            [this, combo] { comboAccepted(combo, false); });
    return combo;
}

void InterfaceTab::comboAccepted(QComboBox *combo, bool choice) {
    if (showing_) return;
    const std::string text = ui::toCp1252(combo->currentText());
    PortScreen &s = editor_.screen;
    // Every combo made by makeCombo except speed_ maps to a text field here, and speed_ takes its
    // own branch below, so field is never null where it is used.
    std::string *field = combo == port_          ? &s.com
                         : combo == model_       ? &s.model
                         : combo == parity_      ? &s.parity
                         : combo == flowControl_ ? &s.flowControl
                         : combo == terminator_  ? &s.terminator
                                                 : nullptr;
    // A typed text is accepted when it changed; a choice from the list always is.
    if (combo == speed_) {
        // The speed is compared as a number, so retyping the same speed in another form raises no
        // event.
        const int32_t speed = speedFromScreen(text);
        if (!choice && speed == s.speed) return;
        s.speed = speed;
    } else {
        if (!choice && *field == text) return;
        *field = text;
    }
    // The terminator has its own editor event; every other combo goes through settingChanged.
    if (combo == terminator_)
        editor_.terminatorChanged();
    else
        editor_.settingChanged();
    showEdit();
}

void InterfaceTab::fillPortChoices() {
    // Clearing and refilling the model changes the combo's items, and this flag makes any signal
    // raised meanwhile count as none of the user's.
    showing_ = true;
    portChoices_->removeRows(0, portChoices_->rowCount());
    // Absent names in mid grey, which reads on a light and on a dark theme alike; present ones in
    // the list's own text colour (black on a light theme) rather than a fixed black that a dark
    // theme would hide.
    const QBrush absent{QColor(128, 128, 128)};
    for (const PortChoice &c : presentFirst(core_.portChoices())) {
        auto *name = new QStandardItem(ui::fromCp1252(c.affComm));
        auto *device = new QStandardItem;
        // present is an index into presentPorts; a negative or out-of-range index marks the port
        // as absent, so it is drawn grey and has no device text or tooltip.
        if (c.present >= 0 && static_cast<size_t>(c.present) < core_.presentPorts().size()) {
            const PresentPort &p = core_.presentPorts()[static_cast<size_t>(c.present)];
            device->setText(QString::fromStdString(p.label));
            name->setToolTip(QString::fromStdString(p.label) + "\n" + ui::fromCp1252(p.description));
            device->setToolTip(name->toolTip());
        } else {
            name->setForeground(absent);
            device->setForeground(absent);
        }
        portChoices_->appendRow({name, device});
    }
    if (auto *view = qobject_cast<QTreeView *>(port_->view())) {
        view->resizeColumnToContents(0);
        view->resizeColumnToContents(1);
        // The popup is widened to both columns plus 24 pixels, since its horizontal scroll bar is
        // turned off.
        view->setMinimumWidth(view->columnWidth(0) + view->columnWidth(1) + 24);
    }
    showing_ = false;
}

// Only the choices and the drawing change; editor_.screen keeps what the user entered.
void InterfaceTab::portsChanged() {
    fillPortChoices();
    showList();
    showScreen();
}

void InterfaceTab::enter() {
    // The choices are filled before the screen is shown, so showScreen can find the current port's
    // tooltip among them.
    fillPortChoices();
    editor_.enter();
    showList();
    showScreen();
}

void InterfaceTab::leave() { editor_.leave(); }

void InterfaceTab::showEdit() {
    showList();
    showScreen();
    emit settingsEdited();
}

void InterfaceTab::showList() {
    showing_ = true;
    // The list is rebuilt from the working copy with the editor's current row selected; showing_
    // stops that selection from going back into the editor.
    showPortRows(*list_, core_.modes().workingCopy(), editor_.currentRow(), core_.presentPorts());
    showing_ = false;
}

void InterfaceTab::showScreen() {
    showing_ = true;
    const PortScreen &s = editor_.screen;
    actif_->setChecked(s.actif);
    // setCurrentText also takes a name missing from the list; findText then gives -1, and the
    // tooltip is cleared.
    port_->setCurrentText(ui::fromCp1252(s.com));
    const int portIndex = port_->findText(ui::fromCp1252(s.com));
    port_->setToolTip(portIndex >= 0 ? port_->itemData(portIndex, Qt::ToolTipRole).toString() : QString());
    const QString device = deviceText(core_.presentPorts(), s.com);
    portDevice_->setText(device);
    // The device label is disabled, and so drawn grey, when the core knows no device for the name.
    portDevice_->setEnabled(!core_.deviceOf(s.com).empty());  // an absent port's words in grey
    model_->setCurrentText(ui::fromCp1252(s.model));
    speed_->setCurrentText(ui::fromCp1252(speedToScreen(s.speed)));
    parity_->setCurrentText(ui::fromCp1252(s.parity));
    showSpin(dataBits_, s.dataBits, kDataBitsMin, kDataBitsMax);
    showSpin(stopBits_, s.stopBits, kStopBitsMin, kStopBitsMax);
    flowControl_->setCurrentText(ui::fromCp1252(s.flowControl));
    terminator_->setCurrentText(ui::fromCp1252(s.terminator));
    freeTerminator_->setText(ui::fromCp1252(s.freeTerminator));
    freeTerminator_->setVisible(s.freeTerminatorVisible());
    // Both groups follow the same screen flag, so the test area is never usable while the settings
    // are not.
    settingsGroup_->setEnabled(s.groupsEnabled);
    testGroup_->setEnabled(s.groupsEnabled);
    const std::string warning = editor_.sharedPortWarning();
    portWarning_->setText(ui::fromCp1252(warning));
    portWarning_->setVisible(!warning.empty());
    showing_ = false;
    // showTest runs after the flag is cleared because it changes no control whose signal the tab
    // listens to.
    showTest();
}

void InterfaceTab::showTest() {
    testProgress_->setValue(editor_.progress());
    const QString status = ui::fromCp1252(editor_.portStatus());
    // The label and its accessible name are set only when the status changes, not on every redraw.
    if (portStatus_->text() != status) {
        portStatus_->setText(status);
        portStatus_->setAccessibleName(status);
    }
    if (editor_.testDisplay() == shownDisplay_) return;  // most ticks bring no reading
    shownDisplay_ = editor_.testDisplay();
    QString text = ui::fromCp1252(shownDisplay_);
    // Carriage returns are dropped, leaving the line feeds as the only line breaks in the view.
    text.remove(QLatin1Char('\r'));
    testDisplay_->setPlainText(text);
}

}  // namespace tapwire::ui
