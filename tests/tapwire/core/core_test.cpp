// The core end to end: a settings file with two simulated scanners and a missing device, reading
// started, readings typed through a recording keyboard, logged, and reading stopped.
#include "tapwire/core/core.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "tests/support/devsim_fixture.h"
#include "tests/support/recording_key_backend.h"

namespace fs = std::filesystem;

namespace {

using namespace std::chrono_literals;

std::string readFile(const fs::path &p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

class CoreTest : public DevsimTest {
protected:
    void SetUp() override {
        DevsimTest::SetUp();
        folder_ = fs::path(portsDir()) / "app";
        fs::create_directories(folder_);
        std::ofstream(folder_ / "RS232.ini", std::ios::binary)
            << "[KeyBoard]\r\nStart_With=<13>\r\nEnd_With=<9>\r\n"
               "[Log]\r\nEnable_logging=1\r\n"
               "[Parameters]\r\nAutoStart=0\r\nDuplicateDelais=2\r\n"
               "[Equipment 1]\r\nCom=COM3\r\nModel=Standard\r\nSpead=9600\r\nTerminator=13&10\r\n"
               "FlowControl=NONE\r\nParity=None\r\nDataBits=8\r\nStopBits=1\r\n"
               "[Equipment 2]\r\nCom=COM1\r\nModel=Standard\r\nSpead=9600\r\nTerminator=13\r\n"
               "FlowControl=NONE\r\nParity=None\r\nDataBits=8\r\nStopBits=1\r\n"
               "[Equipment 3]\r\nCom=COM7\r\nModel=Standard\r\nSpead=9600\r\nTerminator=13\r\n"
               "FlowControl=NONE\r\nParity=None\r\nDataBits=8\r\nStopBits=1\r\n";
    }
    // Ticks (bounded) until the keyboard has received `count` Tab presses: one per reading.
    void tickUntilReadings(tapwire::Core &core, size_t count) {
        const auto end = std::chrono::steady_clock::now() + 3s;
        while (keyboard_.count("Tab-") < count && std::chrono::steady_clock::now() < end) core.tick();
    }
    fs::path folder_;
    tapwire::test::RecordingKeyBackend keyboard_;
};

TEST_F(CoreTest, ReadingsFromTwoScannersAreTypedAndLogged) {
    devsim::Device &com3 = device(2);
    devsim::Device &com1 = device(0);
    tapwire::Core core(folder_.string(), keyboard_);
    core.open();
    ASSERT_EQ(core.settings.qparaPc.size(), 5u);
    EXPECT_TRUE(fs::is_directory(folder_ / "LOG"));

    core.engine.startReading(core.window);
    EXPECT_NE(core.log.display().find(" OPEN: COM7 9600  None-8-1    Initialization error: "
                                      "COM initialization error: 4|Invalid port"),
              std::string::npos);
    com1.send("456\r");
    com3.send("123\r\n123\r\n");  // the repeat is dropped by the reader
    ASSERT_TRUE(com1.waitSent(2s) && com3.waitSent(2s));
    tickUntilReadings(core, 2);
    EXPECT_EQ(keyboard_.transitions(),
              "Enter+ Enter- 1+ 1- 2+ 2- 3+ 3- Tab+ Tab- Enter+ Enter- 4+ 4- 5+ 5- 6+ 6- Tab+ Tab-");

    core.engine.stopReading(core.window);
    EXPECT_EQ(core.engine.statusMessage(), "Close Com: COM3, COM1");
    core.close();

    const std::string file = readFile(core.log.fileFor(rt::dateOfDay(rt::today())));
    const size_t start = file.find(",Start application\r\n"), read3 = file.find(",Read: 123\r\n"),
                 read1 = file.find(",Read: 456\r\n"), close = file.find(",Close application\r\n");
    EXPECT_LT(start, read3);
    EXPECT_LT(read3, read1);
    EXPECT_LT(read1, close);
    EXPECT_NE(close, std::string::npos) << file;
}

TEST_F(CoreTest, SaveKeepsTheFileAndWritesChanges) {
    tapwire::Core core(folder_.string(), keyboard_);
    core.open();
    core.settings.glo.duplicateDelais = 7;
    ASSERT_TRUE(core.save());
    const std::string file = readFile(folder_ / "RS232.ini");
    EXPECT_NE(file.find("DuplicateDelais=7\r\n"), std::string::npos);
    EXPECT_NE(file.find("[Equipment 3]\r\nCom=COM7\r\n"), std::string::npos);
    tapwire::Core again(folder_.string(), keyboard_);
    again.open();
    EXPECT_EQ(again.settings.glo.duplicateDelais, 7);
    EXPECT_EQ(again.settings.qparaPc, core.settings.qparaPc);
}

}  // namespace
