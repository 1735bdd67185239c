// The "RS-232 Interface" tab: the list of the five port rows, the editor of the selected row and
// the live test of its port. The logic is the core's PortEditor; this tab only moves values
// between the controls and the editor's screen values, and redraws.
//
// Controls carry object names, which is how the tests find them: "portList", "actif",
// "settingsGroup", "port", "model", "speed", "parity", "dataBits", "stopBits", "flowControl",
// "terminator", "freeTerminator", "ascii", "portWarning", "portDevice", "testGroup",
// "portStatus", "testDisplay", "testProgress".
#pragma once

#include <QWidget>

#include "tapwire/core/core.h"
#include "tapwire/core/port_editor.h"

class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QProgressBar;
class QSpinBox;
class QStandardItemModel;
class QTreeWidget;

namespace tapwire::ui {

class InterfaceTab : public QWidget {
    Q_OBJECT
public:
    // The core must outlive the tab.
    explicit InterfaceTab(Core &core, QWidget *parent = nullptr);

    // The tab became current: the list is filled from the working copy and the first row is
    // shown and tested.
    void enter();
    // About to be left: the core leaves the port test, which closes the test port and makes the
    // edited rows the port table.
    void leave();

    PortEditor &editor() { return editor_; }
    // The ports present changed (a device plugged in or out): the port choice and the list show
    // the new state, the screen values stay.
    void portsChanged();

signals:
    void asciiTableRequested();
    // The user changed something of the rows (the working copy may differ from before).
    void settingsEdited();

private:
    QComboBox *makeCombo(const char *name);
    void fillPortChoices();
    // After the editor took a change of the user's: redraws, and says so.
    void showEdit();
    void showList();
    void showScreen();
    void showTest();
    // A combo's choice or typed text was accepted: into the screen value, then the editor's event.
    void comboAccepted(QComboBox *combo, bool choice);

    Core &core_;
    PortEditor editor_;
    bool showing_ = false;  // the controls are being filled: their signals are not the user's
    std::string shownDisplay_;

    QTreeWidget *list_ = nullptr;
    QCheckBox *actif_ = nullptr;
    QGroupBox *settingsGroup_ = nullptr;
    QComboBox *port_ = nullptr;
    QComboBox *model_ = nullptr;
    QComboBox *speed_ = nullptr;
    QComboBox *parity_ = nullptr;
    QSpinBox *dataBits_ = nullptr;
    QSpinBox *stopBits_ = nullptr;
    QComboBox *flowControl_ = nullptr;
    QComboBox *terminator_ = nullptr;
    QLineEdit *freeTerminator_ = nullptr;
    QLabel *portWarning_ = nullptr;  // the row's port is also another active row's
    QLabel *portStatus_ = nullptr;
    QLabel *portDevice_ = nullptr;  // beside the port choice: where the chosen name leads
    QStandardItemModel *portChoices_ = nullptr;
    QGroupBox *testGroup_ = nullptr;
    QPlainTextEdit *testDisplay_ = nullptr;
    QProgressBar *testProgress_ = nullptr;
};

}  // namespace tapwire::ui
