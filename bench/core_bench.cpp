// What the core's schedule costs: one run with nothing due while five idle ports are read, and one
// reading taken from a port by the reading thread, logged and handed to the keyboard backend.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <thread>
#include <vector>

#include "tapwire/core/core.h"
#include "tools/devsim/device.h"

namespace {

// A backend that only counts what it is asked to press: the cost measured is the core's.
class CountingBackend : public tapwire::KeyBackend {
public:
    std::optional<tapwire::KeyStroke> resolveCharacter(unsigned char c) override {
        return tapwire::KeyStroke{tapwire::Key{c + 1u}};
    }
    tapwire::Key resolveVirtualKey(uint8_t vk, bool) override { return tapwire::Key{vk + 300u}; }
    void sendKey(tapwire::Key, bool down) override { keysUp += down ? 0 : 1; }
    void sendModifier(tapwire::ModifierKeys, bool) override {}
    bool capsLock() override { return false; }
    tapwire::ModifierKeys physicalModifiers() override { return tapwire::ModifierKeys::None; }
    uint64_t keysUp = 0;
};

struct FivePorts {
    FivePorts() {
        char pattern[] = "/tmp/tapwire-bench-XXXXXX";
        folder = mkdtemp(pattern);
        setenv("QEL_PORTS_DIR", folder.c_str(), 1);
        std::ofstream ini(folder + "/RS232.ini", std::ios::binary);
        ini << "[KeyBoard]\r\nStart_With=<13>\r\nEnd_With=<9>\r\n";
        for (int i = 1; i <= 5; ++i) {
            devices.push_back(devsim::Device::open(folder, "COM" + std::to_string(i)));
            ini << "[Equipment " << i << "]\r\nCom=COM" << i
                << "\r\nModel=Standard\r\nSpead=9600\r\nTerminator=13&10\r\nFlowControl=NONE\r\n"
                   "Parity=None\r\nDataBits=8\r\nStopBits=1\r\n";
        }
        ini.close();
        core = std::make_unique<tapwire::Core>(folder, keyboard);
        core->open();
        core->modes().startReading();
    }
    ~FivePorts() {
        core->modes().stopReading();
        core.reset();
        devices.clear();
        std::filesystem::remove_all(folder);
    }
    std::string folder;
    CountingBackend keyboard;
    std::vector<std::unique_ptr<devsim::Device>> devices;
    std::unique_ptr<tapwire::Core> core;
};

int64_t nowMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

void BM_RunFiveIdlePorts(benchmark::State &state) {
    FivePorts ports;
    for (auto _ : state) benchmark::DoNotOptimize(ports.core->run(nowMs()));
}

void BM_ReadingFromPortToBackend(benchmark::State &state) {
    FivePorts ports;
    int n = 0;
    for (auto _ : state) {
        state.PauseTiming();
        // A new code each time, so the duplicate filter lets every one through.
        ports.devices[2]->send("40063813" + std::to_string(10000 + n++) + "\r\n");
        ports.devices[2]->waitSent(std::chrono::seconds(2));
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        const uint64_t before = ports.keyboard.keysUp;
        state.ResumeTiming();
        while (ports.keyboard.keysUp == before) ports.core->run(nowMs());
    }
}

BENCHMARK(BM_RunFiveIdlePorts)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ReadingFromPortToBackend)->Unit(benchmark::kMicrosecond)->Iterations(500);

}  // namespace

BENCHMARK_MAIN();
