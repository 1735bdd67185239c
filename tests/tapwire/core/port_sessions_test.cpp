/*
 * Tests for PortSessions, run against simulated serial devices from DevsimTest. openPorts walks a
 * PortTable in row order, opens each active row's port, and returns an OpenReport with a per-row
 * report line, an error text and a summary; it also records a message box when its third argument
 * is true. closePorts, isOpen, state and flushPorts then act on the per-port state that openPorts
 * left, indexed by port number minus one.
 */
#include "tapwire/core/port_sessions.h"

#include <gtest/gtest.h>

#include <vector>

#include "runtime/message.h"
#include "tests/support/devsim_fixture.h"
#include "tests/support/message_recorder.h"
#include "tests/tapwire/core/core_test_rows.h"

namespace {

class PortSessionsTest : public DevsimTest {
protected:
    void SetUp() override {
        DevsimTest::SetUp();
    }
    void TearDown() override {
        // An empty port name closes every port still open for the table, so no test leaves a port
        // held for the next one.
        sessions_.closePorts(table_, "", 0);
        DevsimTest::TearDown();
    }
    tapwire::DeviceLabels labels_;
    // labels_ is declared first because sessions_ keeps its address, so it must outlive sessions_.
    tapwire::PortSessions sessions_{&labels_};
    tapwire::PortTable table_;
    rt::test::MessageRecorder recorder_;
    // Message boxes shown during openPorts are recorded here, which lets tests count and read
    // them.
    std::vector<rt::Message> &boxes_ = recorder_.messages;
};

TEST_F(PortSessionsTest, NoActiveRowOpensNothing) {
    table_ = {tapwire::PortRow{}, tapwire::PortRow{}};
    // Rows built with PortRow{} are inactive, so nothing is opened, reported or shown.
    const tapwire::OpenReport r = sessions_.openPorts(table_, 0, true, 255);
    EXPECT_EQ(r.report, "");
    EXPECT_EQ(r.errors, "");
    EXPECT_TRUE(boxes_.empty());
}

TEST_F(PortSessionsTest, TheReportNamesTheDeviceEachPortLeadsTo) {
    device(0);
    labels_.set({{"COM1", "/dev/ttyUSB0, FT232R USB UART (A10K5XYZ)"},
                               {"COM3", "/dev/ttyACM0, Scanner"}});
    table_ = {activeRow("COM1"), activeRow("COM2")};  // COM2: no device known, nothing added
    const tapwire::OpenReport r = sessions_.openPorts(table_, 0, false, 255);
    EXPECT_EQ(r.report.substr(0, r.report.find("\r\n")),
              " OPEN: COM1 9600  None-8-1    Success \x97 /dev/ttyUSB0, FT232R USB UART (A10K5XYZ)");
    // Everything after the first CRLF is COM2's line, which must carry no device label separator
    // because labels_ has no entry for COM2.
    EXPECT_EQ(r.report.substr(r.report.find("\r\n") + 2).find("\x97"), std::string::npos) << r.report;
}

TEST_F(PortSessionsTest, FailureIsReportedAndTheOtherRowsStillOpen) {
    device(0);  // COM1 exists, COM3 does not
    table_ = {activeRow("COM3"), activeRow("COM1")};
    // Passing true shows a box for each failing row. The last argument, 255, is the capacity that
    // the summary is cut to.
    const tapwire::OpenReport r = sessions_.openPorts(table_, 0, true, 255);
    EXPECT_EQ(r.report,
              " OPEN: COM3 9600  None-8-1    Initialization error: COM initialization error: "
              "4|Invalid port\r\n OPEN: COM1 9600  None-8-1    Success");
    ASSERT_EQ(boxes_.size(), 1u);
    EXPECT_EQ(boxes_[0].caption, "Communication error");
    EXPECT_EQ(boxes_[0].text,
              "Initialization error of serial port: COM3 9600  None-8-1 (Standard)\r\n"
              " -COM initialization error: 4\r\nInvalid port\r\n\r\n");
    // Port state is indexed by number minus one: COM3 is 2, and COM1 is 0.
    EXPECT_FALSE(sessions_.isOpen(2));
    EXPECT_TRUE(sessions_.isOpen(0));
    // The summary keeps the first row's message as a 500-character field, cut to its capacity.
    EXPECT_EQ(r.summary.size(), 255u);
    EXPECT_EQ(r.summary.rfind("COM initialization error: 4|Invalid port", 0), 0u);

    boxes_.clear();
    sessions_.closePorts(table_, "", 0);
    // With false and a capacity of 20, the same failure shows no box.
    sessions_.openPorts(table_, 0, false, 20);  // the reading start shows no box
    EXPECT_TRUE(boxes_.empty());
}

TEST_F(PortSessionsTest, ClosingReportsThePortsInTableOrder) {
    device(0);
    device(1);
    device(2);
    table_ = {activeRow("COM3"), activeRow("COM2"), activeRow("COM1")};
    sessions_.openPorts(table_, 0, false, 20);
    // Closing one named port uses a different format from closing all of them, and a second close
    // of an already closed port returns an empty string.
    EXPECT_EQ(sessions_.closePorts(table_, "COM2", 0), "Close Com :COM2");
    EXPECT_EQ(sessions_.closePorts(table_, "COM2", 0), "");  // already closed: nothing
    // The remaining ports are listed in table order, COM3 before COM1, rather than by port number.
    EXPECT_EQ(sessions_.closePorts(table_, "", 0), "Close Com: COM3, COM1");
    EXPECT_EQ(sessions_.closePorts(table_, "", 0), "");
    EXPECT_FALSE(sessions_.isOpen(0));
}

TEST_F(PortSessionsTest, TwoRowsOnOnePortKeepTheFirstRowsOpen) {
    device(0);
    table_ = {activeRow("COM1"), activeRow("COM1", "DataMars-2")};
    const tapwire::OpenReport r = sessions_.openPorts(table_, 0, true, 255);
    EXPECT_EQ(r.report,
              " OPEN: COM1 9600  None-8-1    Success\r\n OPEN: COM1 9600  None-8-1    Initialization "
              "error: COM initialization error: 6|Port already in use by the application");
    ASSERT_EQ(boxes_.size(), 1u);
    EXPECT_NE(boxes_[0].text.find("(DataMars-2)\r\n -COM initialization error: 6\r\nPort already in use"),
              std::string::npos)
        << boxes_[0].text;
    // The refusal of the second row leaves the first row's open port as it was.
    EXPECT_TRUE(sessions_.isOpen(0));
    // COM1 is closed and named once, even though two rows name it.
    EXPECT_EQ(sessions_.closePorts(table_, "", 0), "Close Com: COM1");
    // Closed once, by its holder: the next start opens it again.
    table_.pop_back();
    EXPECT_EQ(sessions_.openPorts(table_, 0, false, 20).report, " OPEN: COM1 9600  None-8-1    Success");
    EXPECT_TRUE(sessions_.isOpen(0));
}

TEST_F(PortSessionsTest, PortNumbersOutsideTheTableTouchNoState) {
    tapwire::PortRow row = activeRow("COM1");
    row.portCom = "COM";
    // Port number -1 lies outside the state array, so opening fails with "Invalid port" and no
    // slot is touched.
    row.portAdr = -1;
    table_ = {row};
    const tapwire::OpenReport r = sessions_.openPorts(table_, 0, false, 20);
    EXPECT_NE(r.report.find("Invalid port"), std::string::npos);
    EXPECT_EQ(sessions_.state(-1), nullptr);
    // Valid indices run from 0 to kPortStates - 1, and both ends outside that range give nullptr.
    EXPECT_EQ(sessions_.state(tapwire::kPortStates), nullptr);
    EXPECT_EQ(sessions_.closePorts(table_, "COMX", 0), "");
}

TEST_F(PortSessionsTest, FlushEmptiesThePendingTextOfOpenPortsOnly) {
    device(0);
    table_ = {activeRow("COM1"), activeRow("COM2")};
    sessions_.openPorts(table_, 0, false, 20);
    // Pending partial-line text is written straight into each port's buffer through state().
    std::snprintf(sessions_.state(0)->pending, tapwire::kPendingCapacity, "half a li");
    std::snprintf(sessions_.state(1)->pending, tapwire::kPendingCapacity, "kept");  // COM2 failed
    sessions_.flushPorts(table_);
    EXPECT_STREQ(sessions_.state(0)->pending, "");
    // COM2 never opened, so flushPorts leaves its pending text untouched.
    EXPECT_STREQ(sessions_.state(1)->pending, "kept");
    EXPECT_TRUE(sessions_.isOpen(0));
}

}  // namespace
