/*
 * Each test gets a fresh port-map folder that QEL_PORTS_DIR names for the test's length; the
 * earlier value is kept and given back afterwards. Simulated devices are kept in a map keyed by
 * port number and are opened on first use.
 */
#include "tests/support/devsim_fixture.h"

#include <cstdlib>
#include <filesystem>
#include <system_error>

void DevsimTest::SetUp() {
    char pattern[] = "/tmp/qel-devsim-XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr) << "cannot create a port-map folder in /tmp";
    portsDir_ = pattern;
    if (const char *previous = std::getenv("QEL_PORTS_DIR")) previousPortsDir_ = previous;
    ::setenv("QEL_PORTS_DIR", portsDir_.c_str(), 1);
}

void DevsimTest::TearDown() {
    // Devices go first, taking their port-map entries with them, before the folder is removed.
    devices_.clear();
    if (previousPortsDir_)
        ::setenv("QEL_PORTS_DIR", previousPortsDir_->c_str(), 1);
    else
        ::unsetenv("QEL_PORTS_DIR");
    previousPortsDir_.reset();
    if (!portsDir_.empty()) {
        std::error_code ec;
        std::filesystem::remove_all(portsDir_, ec);
        portsDir_.clear();
    }
}

devsim::Device &DevsimTest::device(int portNumber) {
    auto &slot = devices_[portNumber];
    // Opened only while the slot is empty, so later calls with the same number return the same
    // device.
    if (!slot) slot = devsim::Device::open(portsDir_, comName(portNumber));
    return *slot;
}

devsim::Device &DevsimTest::replug(int portNumber) {
    auto &slot = devices_[portNumber];
    slot.reset();  // first, so that its port-map entry is gone before the new one is made
    slot = devsim::Device::open(portsDir_, comName(portNumber));
    return *slot;
}
