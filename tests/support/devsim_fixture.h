// DevsimTest: a test fixture that runs simulated serial devices in-process.
//
// Each test gets a fresh port-map folder, and QEL_PORTS_DIR points at it for the length of the test,
// so the code under test resolves COM names to the simulated devices and never to a real port:
//
//     TEST_F(ScannerTest, ReadsOneLine) {
//         devsim::Device &dev = device(2);        // COM3
//         dev.sendLine("4006381333931");
//         ... open COM3 through the library, read, check ...
//     }
//
// Devices are destroyed in TearDown (their entries go with them). A personality driving one of them
// must be stopped before that: a local in the test body is, and a fixture member must be stopped in
// the derived TearDown before it calls DevsimTest::TearDown. A derived SetUp must call
// DevsimTest::SetUp first.
#pragma once

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <optional>
#include <string>

#include "tools/devsim/device.h"

class DevsimTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // The device registered as COM<portNumber + 1> (port 0 is COM1), opened on first use.
    devsim::Device &device(int portNumber);
    // The device plugged in again: a new one registered under the same name (after an unplug).
    // References to the one before are no longer valid.
    devsim::Device &replug(int portNumber);
    const std::string &portsDir() const { return portsDir_; }
    static std::string comName(int portNumber) { return "COM" + std::to_string(portNumber + 1); }

private:
    std::string portsDir_;
    std::optional<std::string> previousPortsDir_;
    std::map<int, std::unique_ptr<devsim::Device>> devices_;
};
