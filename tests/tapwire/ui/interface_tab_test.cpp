// The "RS-232 Interface" tab through its controls, on a core whose ports are simulated: the port
// choice and its colours, "Actif:" on a blank row, the terminator choices, typed values, and the
// live test shown while the core ticks.
#include "tapwire/ui/interface_tab.h"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QSpinBox>
#include <QTest>
#include <QTreeWidget>
#include <filesystem>
#include <fstream>
#include <memory>

#include "tests/support/core_driver.h"
#include "tests/support/devsim_fixture.h"
#include "tests/support/recording_key_backend.h"
#include "tests/tapwire/ui/ui_test_support.h"

namespace fs = std::filesystem;

namespace {

using tapwire::test::waitUntil;

// Fixture for one test: the settings file goes in an "app" folder under the simulator's port
// folder, and a Core and the tab are built on it.
class InterfaceTabTest : public DevsimTest {
protected:
    void SetUp() override {
        DevsimTest::SetUp();
        folder_ = fs::path(portsDir()) / "app";
        fs::create_directories(folder_);
    }
    // The core's ports are closed first. The tab was built on *core_, so it is destroyed before
    // the core and never holds a dangling reference.
    void TearDown() override {
        if (core_) core_->close();
        tab_.reset();
        core_.reset();
        DevsimTest::TearDown();
    }
    // The tab entered on a core opened on `settings` (the devices must exist before: discovery
    // sees the ports present at that moment).
    tapwire::ui::InterfaceTab &open(const std::string &settings = "") {
        // Written in binary so the "\r\n" line ends reach the file unchanged. With no settings the
        // file exists but is empty.
        std::ofstream(folder_ / "RS232.ini", std::ios::binary) << settings;
        core_ = std::make_unique<tapwire::Core>(folder_.string(), keyboard_);
        core_->open();
        tab_ = std::make_unique<tapwire::ui::InterfaceTab>(*core_);
        tab_->show();
        tab_->enter();
        return *tab_;
    }
    template <typename T>
    T &child(const char *name) {
        // findChild searches the whole widget tree by object name. Throwing instead of returning
        // null makes a renamed control fail the test with its name.
        T *w = tab_->findChild<T *>(name);
        if (!w) throw std::runtime_error(std::string("no control named ") + name);
        return *w;
    }
    std::string text(const char *combo) { return child<QComboBox>(combo).currentText().toStdString(); }
    // setCurrentIndex alone does not emit activated. The ASSERT here only leaves this helper; the
    // calling test goes on.
    void choose(const char *combo, const QString &choice) {
        QComboBox &c = child<QComboBox>(combo);
        const int i = c.findText(choice);
        ASSERT_GE(i, 0) << choice.toStdString();
        c.setCurrentIndex(i);
        emit c.activated(i);  // what a user's choice from the list sends
    }
    // selectAll makes the typed text replace the old value, so "9600" becomes "19200" rather than
    // "960019200". Return is what commits the edit.
    void type(QLineEdit &edit, const QString &value) {
        edit.setFocus();
        edit.selectAll();
        QTest::keyClicks(&edit, value);
        QTest::keyClick(&edit, Qt::Key_Return);
    }
    // Changing the current item is enough for the tab to show that row's values in its controls.
    void selectRow(int row) {
        QTreeWidget &list = child<QTreeWidget>("portList");
        list.setCurrentItem(list.topLevelItem(row));
    }

    // Two rows: COM2 with terminator 13&10 and COM10 with terminator 13. The list sorts them as
    // text, so COM10 comes first.
    static constexpr const char *kRow =
        "[Equipment 1]\r\nCom=COM2\r\nModel=Standard\r\nSpead=9600\r\nTerminator=13&10\r\n"
        "FlowControl=NONE\r\nParity=None\r\nDataBits=8\r\nStopBits=1\r\n"
        "[Equipment 2]\r\nCom=COM10\r\nModel=RFID DL920\r\nSpead=9600\r\nTerminator=13\r\n"
        "FlowControl=NONE\r\nParity=None\r\nDataBits=8\r\nStopBits=1\r\n";

    fs::path folder_;
    tapwire::test::RecordingKeyBackend keyboard_;
    // Records message boxes; tests expect it empty where the tab must report without a box.
    rt::test::MessageRecorder messages_;
    std::unique_ptr<tapwire::Core> core_;
    std::unique_ptr<tapwire::ui::InterfaceTab> tab_;
};

// device(3) is COM4. The combo holds COM1 to COM50, so count is 50, with present COM4 moved to the
// front. The rest follow in number order: index 1 is COM1, index 3 is COM3, and index 4 skips to
// COM5.
TEST_F(InterfaceTabTest, PortChoiceShowsPresentPortsInBlackWithTheirDevice) {
    devsim::Device &com4 = device(3);
    open();
    QComboBox &port = child<QComboBox>("port");
    ASSERT_EQ(port.count(), 50);
    // The present port first, then the others in number order.
    EXPECT_EQ(port.itemText(0).toStdString(), "COM4");
    EXPECT_EQ(port.itemText(1).toStdString(), "COM1");
    EXPECT_EQ(port.itemText(3).toStdString(), "COM3");
    EXPECT_EQ(port.itemText(4).toStdString(), "COM5");
    EXPECT_EQ(port.itemText(49).toStdString(), "COM50");
    // Present: the list's own text colour (black on a light theme, light on a dark one), and the
    // device beside the name in the second column.
    EXPECT_FALSE(port.itemData(0, Qt::ForegroundRole).isValid());
    EXPECT_NE(port.itemData(0, Qt::ToolTipRole).toString().toStdString().find(com4.devicePath()),
              std::string::npos);
    EXPECT_EQ(port.model()->index(0, 1).data().toString().toStdString(), com4.devicePath());
    // An absent port is grey (128,128,128), with no tooltip and an empty device column.
    EXPECT_EQ(port.itemData(1, Qt::ForegroundRole).value<QColor>(), QColor(128, 128, 128));
    EXPECT_TRUE(port.itemData(1, Qt::ToolTipRole).toString().isEmpty());
    EXPECT_TRUE(port.model()->index(1, 1).data().toString().isEmpty());
}

// With no settings the list shows 5 blank rows, and both groups stay disabled until "Actif:" is
// ticked.
TEST_F(InterfaceTabTest, TickingActifOnABlankRowFillsTheDefaults) {
    device(0);
    open();
    EXPECT_FALSE(child<QGroupBox>("settingsGroup").isEnabled());
    EXPECT_FALSE(child<QGroupBox>("testGroup").isEnabled());
    EXPECT_EQ(child<QTreeWidget>("portList").topLevelItemCount(), 5);

    // The point (4, 4) lands on the check box's indicator, so the click toggles it.
    QTest::mouseClick(&child<QCheckBox>("actif"), Qt::LeftButton, {}, QPoint(4, 4));
    EXPECT_TRUE(child<QGroupBox>("settingsGroup").isEnabled());
    EXPECT_EQ(text("port"), "COM1");
    EXPECT_EQ(text("model"), "Standard");
    EXPECT_EQ(text("speed"), "9600");
    EXPECT_EQ(text("parity"), "None");
    EXPECT_EQ(child<QSpinBox>("dataBits").value(), 8);
    EXPECT_EQ(child<QSpinBox>("stopBits").value(), 1);
    EXPECT_EQ(text("flowControl"), "None");
    EXPECT_EQ(text("terminator"), "CR + LF");
    EXPECT_TRUE(child<QLineEdit>("freeTerminator").isHidden());
    QTreeWidgetItem *first = child<QTreeWidget>("portList").topLevelItem(0);
    EXPECT_EQ(first->text(0).toStdString(), "COM1");
    EXPECT_EQ(first->text(1).toStdString(), "Standard");
    // Ticking the row also opens its port for the live test, and no message is raised.
    EXPECT_TRUE(core_->portOpen(0));
    EXPECT_TRUE(messages_.messages.empty());
}

TEST_F(InterfaceTabTest, TerminatorTabAndOtherAsTheUserChoosesThem) {
    device(1);
    device(9);
    open(kRow);
    QTreeWidget &list = child<QTreeWidget>("portList");
    EXPECT_EQ(list.topLevelItem(0)->text(0).toStdString(), "COM10");  // sorted as text
    EXPECT_EQ(list.topLevelItem(1)->text(0).toStdString(), "COM2");

    // "Tab" is stored as the character code "9".
    choose("terminator", "Tab");
    EXPECT_EQ(core_->modes().workingCopy()[0].caractere, "9");
    EXPECT_TRUE(child<QLineEdit>("freeTerminator").isHidden());

    choose("terminator", "Other");
    QLineEdit &free = child<QLineEdit>("freeTerminator");
    EXPECT_FALSE(free.isHidden());
    // A value typed under "Other" is stored as typed.
    type(free, "13&10");
    EXPECT_EQ(core_->modes().workingCopy()[0].caractere, "13&10");

    selectRow(1);
    EXPECT_EQ(text("port"), "COM2");
    // Coming back to the row maps the stored "13&10" to the "CR + LF" choice, so the free field
    // hides again.
    selectRow(0);
    EXPECT_EQ(text("terminator"), "CR + LF");
    EXPECT_TRUE(free.isHidden());
}

// With COM2 and COM10 present, giving the second row the first row's port raises the warning. The
// wording says "above" or "below" depending on which row is selected.
TEST_F(InterfaceTabTest, SecondActiveRowOnOnePortIsToldItWillNotRead) {
    device(1);
    device(9);
    open(kRow);
    QLabel &warning = child<QLabel>("portWarning");
    EXPECT_TRUE(warning.isHidden());
    selectRow(1);  // COM2, under COM10
    type(*child<QComboBox>("port").lineEdit(), "COM10");
    EXPECT_FALSE(warning.isHidden());
    EXPECT_EQ(warning.text().toStdString(),
              "COM10 is also the port of an active row above: this row will not read. Give each row its own port.");
    selectRow(0);
    EXPECT_FALSE(warning.isHidden());
    EXPECT_EQ(warning.text().toStdString().rfind("COM10 is also the port of an active row below: that row", 0), 0u);
    selectRow(1);
    // Giving the row back its own port clears the warning.
    choose("port", "COM2");
    EXPECT_TRUE(warning.isHidden());
}

TEST_F(InterfaceTabTest, TypedSpeedIsStoredAndTheTestReopens) {
    device(1);
    open(kRow);
    selectRow(1);  // COM2
    type(*child<QComboBox>("speed").lineEdit(), "19200");
    EXPECT_EQ(core_->modes().workingCopy()[1].portSpd, 19200);
    // The test display's header shows the new speed, which shows that the port was reopened with
    // it.
    EXPECT_NE(child<QPlainTextEdit>("testDisplay").toPlainText().toStdString().find("COM2 19200  None-8-1"),
              std::string::npos);
    EXPECT_TRUE(core_->portOpen(1));
}

TEST_F(InterfaceTabTest, ReadingsAppearNewestFirstWhileTheCoreTicks) {
    devsim::Device &com2 = device(1);
    open(kRow);
    selectRow(1);
    // No thread reads here. Each poll of waitUntil runs one core pass with the current steady
    // time, then looks for the text.
    auto tickUntil = [&](const std::string &what) {
        return waitUntil([&] {
            core_->run(tapwire::test::steadyNowMs());
            return child<QPlainTextEdit>("testDisplay").toPlainText().toStdString().find(what) != std::string::npos;
        });
    };
    com2.sendLine("ONE");
    ASSERT_TRUE(tickUntil("ONE\n"));
    com2.sendLine("TWO");
    ASSERT_TRUE(tickUntil("TWO\n"));
    const std::string shown = child<QPlainTextEdit>("testDisplay").toPlainText().toStdString();
    // Readings are shown newest first, so after ONE then TWO the display begins "TWO\nONE\n\n".
    EXPECT_EQ(shown.rfind("TWO\nONE\n\n", 0), 0u) << shown;
    EXPECT_NE(shown.find("COM2 9600  None-8-1\n"), std::string::npos);
    EXPECT_GT(child<QProgressBar>("testProgress").value(), 0);
    // Readings shown by the test are never typed on the keyboard.
    EXPECT_TRUE(keyboard_.transitions().empty());
}

}  // namespace
