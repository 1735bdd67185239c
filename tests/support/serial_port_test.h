// SerialPortTest: a simulated device opened through the library, as a host program opens it.
#pragma once

#include <chrono>
#include <cstdio>
#include <string>

#include "qel/serial.h"
#include "qel_util/serial/serial_layer.h"
#include "tests/support/devsim_fixture.h"

class SerialPortTest : public DevsimTest {
protected:
    // A fixed-width result field without its blank padding.
    static std::string withoutPadding(const std::string &text) {
        const size_t end = text.find_last_not_of(' ');
        return end == std::string::npos ? std::string() : text.substr(0, end + 1);
    }
    // QEL_READ_COM on port 0 as Tapwire calls it: 20-character model, 10-character terminator
    // "13&10", pending text of capacity 1000; the reading without its padding.
    static std::string readCom(const char *model, char (&pending)[1000]) {
        char modelField[21], terminatorField[11];
        std::snprintf(modelField, sizeof modelField, "%-20s", model);
        std::snprintf(terminatorField, sizeof terminatorField, "%-10s", "13&10");
        char result[1001];
        EXPECT_EQ(QEL_READ_COM(0, modelField, 20, terminatorField, 10, 2, pending, sizeof pending, result,
                               sizeof result),
                  1000);
        return withoutPadding(result);
    }
    // Registers a simulated device as COM<port+1> and opens it at 9600 8N1.
    devsim::Device &openDevice(int16_t port = 0) {
        devsim::Device &dev = device(port);
        char message[200] = "";
        EXPECT_EQ(QEL_INIT_COM(port, 0, 9600, 8, "None", 4, "1", 1, 0, 2, message, sizeof message,
                               nullptr, 0),
                  QEL_COM_OPENED)
            << message;
        return dev;
    }
    // Lets the device send and waits (bounded) until the host can read every byte.
    void deliver(devsim::Device &dev, const std::string &bytes, int16_t port = 0) {
        using namespace std::chrono_literals;
        dev.send(bytes);
        ASSERT_TRUE(dev.waitSent(2s));
        const auto deadline = std::chrono::steady_clock::now() + 2s;
        while (qel::com::count(port) < static_cast<int>(bytes.size()) &&
               std::chrono::steady_clock::now() < deadline)
            qel::com::wait(port, 50);
        ASSERT_EQ(qel::com::count(port), static_cast<int>(bytes.size()));
    }
    void TearDown() override {
        for (int16_t p = 0; p < 8; ++p) QEL_CLOSE_COM(p, 0);
        DevsimTest::TearDown();
    }
};
