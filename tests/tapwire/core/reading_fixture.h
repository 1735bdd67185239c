// A reading engine on simulated ports, driven as the window's thread drives it: what the reading
// thread found is delivered until a condition holds. The readers answer in real time.
#pragma once

#include <chrono>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "tapwire/core/reading_engine.h"
#include "tests/support/devsim_fixture.h"

class ReadingFixture : public DevsimTest {
protected:
    void SetUp() override {
        DevsimTest::SetUp();
        engine_.typeReading = [this](std::string_view r) {
            typed_.emplace_back(r);
            return true;
        };
    }
    void TearDown() override {
        if (engine_.active()) engine_.stopReading(0);
        DevsimTest::TearDown();
    }
    // Delivers what the reading thread found until `done` holds (or the bound passes).
    template <class Done>
    bool deliverUntil(Done done, std::chrono::milliseconds bound = std::chrono::seconds(5)) {
        const auto end = std::chrono::steady_clock::now() + bound;
        for (;;) {
            engine_.deliverWaiting();
            if (done()) return true;
            if (std::chrono::steady_clock::now() >= end) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }
    bool deliverUntilTyped(size_t count) { return deliverUntil([&] { return typed_.size() >= count; }); }
    bool logged(const std::string &text) const { return log_.display().find(text) != std::string::npos; }

    tapwire::Settings settings_;
    tapwire::ActivityLog log_{"/nonexistent"};
    tapwire::ReadingEngine engine_{settings_, log_};
    std::vector<std::string> typed_;
};
