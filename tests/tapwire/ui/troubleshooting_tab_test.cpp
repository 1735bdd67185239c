// The "Troubleshooting" tab through its controls, against the simulated MC V3 reader: the reader
// sheet only for that model, "Trigger = 0" with its pause on a timer, and the configuration
// download with its progress window.
#include "tapwire/ui/troubleshooting_tab.h"

#include <gtest/gtest.h>

#include <QDialog>
#include <QEvent>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTabWidget>
#include <QTest>
#include <QTreeWidget>
#include <filesystem>
#include <fstream>
#include <memory>

#include "tests/support/devsim_fixture.h"
#include "tests/support/recording_key_backend.h"
#include "tests/tapwire/ui/ui_test_support.h"
#include "tools/devsim/mcv3_personality.h"

namespace fs = std::filesystem;

namespace {

using namespace std::chrono_literals;
using tapwire::test::waitUntil;

// Counts the times a widget is shown.
class ShowCounter : public QObject {
public:
    // Raised by eventFilter below; a download window opened twice would leave 2.
    int shows = 0;
    // Returns false so the Show event still reaches the widget; the filter only counts.
    bool eventFilter(QObject *, QEvent *event) override {
        if (event->type() == QEvent::Show) ++shows;
        return false;
    }
};

class TroubleshootingTabTest : public DevsimTest {
protected:
    // RS232.ini gets two rows, Equipment 1 on COM3 with the MC V3 model and Equipment 2 on COM1
    // with the Standard one; binary mode keeps the CR LF line ends as written.
    void SetUp() override {
        DevsimTest::SetUp();
        folder_ = fs::path(portsDir()) / "app";
        fs::create_directories(folder_ / "config");
        std::ofstream(folder_ / "RS232.ini", std::ios::binary)
            << "[Equipment 1]\r\nCom=COM3\r\nModel=MC V3 Reader Driver\r\nSpead=9600\r\nTerminator=13&10\r\n"
               "FlowControl=NONE\r\nParity=None\r\nDataBits=8\r\nStopBits=1\r\n"
               "[Equipment 2]\r\nCom=COM1\r\nModel=Standard\r\nSpead=9600\r\nTerminator=13&10\r\n"
               "FlowControl=NONE\r\nParity=None\r\nDataBits=8\r\nStopBits=1\r\n";
    }
    // The reader stops first so the simulated device answers no more, the core closes its ports
    // while the tab still exists, and the tab, built on *core_, is destroyed before that core.
    void TearDown() override {
        reader_.stop();
        if (core_) core_->close();
        tab_.reset();
        core_.reset();
        DevsimTest::TearDown();
    }
    // Builds everything in order: the simulated devices, the reader on device 2 with the given
    // config, the core with its ports opened, then the tab, shown and entered; the tests expect
    // the first row's port to be open afterwards.
    tapwire::ui::TroubleshootingTab &open(devsim::Mcv3Config config = {}) {
        device(0);
        reader_.configure(std::move(config));
        reader_.start(device(2));
        core_ = std::make_unique<tapwire::Core>(folder_.string(), keyboard_);
        core_->open();
        tab_ = std::make_unique<tapwire::ui::TroubleshootingTab>(*core_);
        tab_->show();
        tab_->enter();
        return *tab_;
    }
    template <typename T>
    T &child(const char *name) {
        // A missing control throws with its name, so the test fails with a message instead of
        // dereferencing null.
        T *w = tab_->findChild<T *>(name);
        if (!w) throw std::runtime_error(std::string("no control named ") + name);
        return *w;
    }
    void click(const char *button) { QTest::mouseClick(&child<QPushButton>(button), Qt::LeftButton); }

    fs::path folder_;
    tapwire::test::RecordingKeyBackend keyboard_;
    rt::test::MessageRecorder messages_;
    // Starts with an empty config; open() configures it again before starting it.
    devsim::Mcv3Reader reader_{{}};
    std::unique_ptr<tapwire::Core> core_;
    std::unique_ptr<tapwire::ui::TroubleshootingTab> tab_;
};

TEST_F(TroubleshootingTabTest, ReaderSheetOnlyForTheMcV3Row) {
    open();
    QTreeWidget &list = child<QTreeWidget>("consoleList");
    ASSERT_EQ(list.topLevelItemCount(), 2);  // the configured rows only
    // COM1 is listed first though the file names it Equipment 2.
    EXPECT_EQ(list.topLevelItem(0)->text(0).toStdString(), "COM1");
    EXPECT_TRUE(child<QTabWidget>("readerSheet").isHidden());
    EXPECT_TRUE(core_->portOpen(0));

    // Selecting the MC V3 row shows the sheet and moves the open port: port 0 is expected closed
    // and port 2 open.
    list.setCurrentItem(list.topLevelItem(1));
    QTabWidget &sheet = child<QTabWidget>("readerSheet");
    EXPECT_FALSE(sheet.isHidden());
    EXPECT_EQ(sheet.tabText(0).toStdString(), "MC V3 Reader Driver");
    EXPECT_FALSE(core_->portOpen(0));
    EXPECT_TRUE(core_->portOpen(2));
    const char *const texts[][2] = {{"serialNumber", "Serial number"}, {"firmwareVersion", "Firmware version"},
                                    {"triggerOn", "Trigger = 1"},      {"triggerOff", "Trigger = 0"},
                                    {"laserOn", "Laser On"},           {"laserOff", "Laser Off"},
                                    {"reboot", "Reboot"},              {"saveConfig", "Save config"},
                                    {"send", "Send"}};
    for (const auto &t : texts) EXPECT_EQ(child<QPushButton>(t[0]).text().toStdString(), t[1]);
}

TEST_F(TroubleshootingTabTest, TriggerOffSendsItsTwoCommandsWithThePauseBetween) {
    devsim::Mcv3Config config;
    config.triggerType = "1";
    open(config);
    QTreeWidget &list = child<QTreeWidget>("consoleList");
    list.setCurrentItem(list.topLevelItem(1));
    devsim::Device &dev = device(2);

    click("triggerOff");
    const std::string set = "||>set trigger.type 0\r\n";
    // Waits by byte count: only the set command's bytes have arrived at this point.
    ASSERT_TRUE(dev.waitReceived(set.size(), 5s));
    // The question waits for the pause; meanwhile the console takes nothing else.
    EXPECT_EQ(dev.received(), set);
    // While the pause runs, the console's buttons are disabled.
    EXPECT_FALSE(child<QPushButton>("serialNumber").isEnabled());
    EXPECT_TRUE(messages_.messages.empty());

    // The bound covers the pause plus the GET and its answer; the message box is the last step.
    ASSERT_TRUE(waitUntil([&] { return !messages_.messages.empty(); }, 10s));
    EXPECT_EQ(dev.received(), set + "||>GET trigger.type\r\n");
    EXPECT_EQ(messages_.messages[0].text, "Trigger = 0");
    EXPECT_EQ(messages_.messages[0].caption, "Trigger");
    EXPECT_TRUE(child<QPushButton>("serialNumber").isEnabled());
    // The command line is left empty afterwards.
    EXPECT_EQ(child<QLineEdit>("command").text().toStdString(), "");
}

TEST_F(TroubleshootingTabTest, SaveConfigShowsItsProgressAndWritesTheFile) {
    devsim::Mcv3Config config;
    // A 1500-byte configuration sent in 100-byte chunks arrives in 15 pieces.
    config.configuration = devsim::mcv3SampleConfiguration(1500);
    config.chunkSize = 100;  // arrives in pieces, as over a real line
    open(config);
    QTreeWidget &list = child<QTreeWidget>("consoleList");
    list.setCurrentItem(list.topLevelItem(1));

    ShowCounter counter;
    // The counter is installed before the click so the single show is counted.
    child<QDialog>("downloadWindow").installEventFilter(&counter);
    click("saveConfig");
    // Checked right after the click with no wait: the download has run to its end inside the
    // click, the window shown once and hidden again.
    EXPECT_EQ(counter.shows, 1);
    ASSERT_EQ(messages_.messages.size(), 1u);
    EXPECT_EQ(messages_.messages[0].caption, "File save");
    // The message's text is the path of the written file.
    const fs::path file = messages_.messages[0].text;
    EXPECT_EQ(file.parent_path(), folder_ / "config");
    EXPECT_EQ(fs::file_size(file), 1500u);
    QProgressBar &bar = child<QProgressBar>("downloadProgress");
    // Maximum and value both equal the 1500 bytes, so the bar ended full.
    EXPECT_EQ(bar.maximum(), 1500);
    EXPECT_EQ(bar.value(), 1500);
    EXPECT_TRUE(child<QDialog>("downloadWindow").isHidden());
}

}  // namespace
