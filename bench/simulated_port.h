// A simulated device registered as COM1 in a fresh port-map folder and opened through the
// library at 9600 8N1, for the benchmarks; everything is removed again at the end.
#pragma once

#include <stdlib.h>

#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>

#include "qel/serial.h"
#include "tools/devsim/device.h"

struct SimulatedPort {
    static constexpr int16_t kPort = 0;

    SimulatedPort() {
        char pattern[] = "/tmp/qel-bench-XXXXXX";
        folder = mkdtemp(pattern);
        setenv("QEL_PORTS_DIR", folder.c_str(), 1);
        device = devsim::Device::open(folder, "COM1");
        char message[200];
        if (QEL_INIT_COM(kPort, 0, 9600, 8, "None", 4, "1", 1, 0, 2, message, sizeof message,
                         nullptr, 0) != QEL_COM_OPENED)
            throw std::runtime_error(message);
    }
    ~SimulatedPort() {
        QEL_CLOSE_COM(kPort, 0);
        device.reset();
        std::filesystem::remove_all(folder);
    }
    std::string folder;
    std::unique_ptr<devsim::Device> device;
};
