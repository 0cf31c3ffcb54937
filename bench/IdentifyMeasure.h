#pragma once
// The identify benchmark's two measurements, shared by its POSIX and Windows mains,
// which differ only in how they reach a unit and read the process's CPU time.

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <vector>

#include "link/CXmit.h"

namespace kq::bench {

// Seconds of CPU the process has used, user and system together.
using CpuClock = double (*)();

// Batches of identify round trips on the open port: their rate and the CPU each took.
// The median says what to expect, the best what the code allows on a quiet machine.
inline void MeasureRoundTrips(CXmit& link, CpuClock cpuSeconds, const char* where, int warmUp,
                              int batches, int exchanges) {
    using Seconds = std::chrono::duration<double>;
    for (int i = 0; i < warmUp; ++i) link.Identify();
    std::vector<double> rates, cpuPerExchange;
    int failures = 0;
    for (int b = 0; b < batches; ++b) {
        const double cpu0 = cpuSeconds();
        const auto t0 = std::chrono::steady_clock::now();
        for (int i = 0; i < exchanges; ++i) {
            failures += link.Identify() == 0;
        }
        const double wall = Seconds(std::chrono::steady_clock::now() - t0).count();
        rates.push_back(exchanges / wall);
        cpuPerExchange.push_back((cpuSeconds() - cpu0) / exchanges * 1e6);
    }
    std::sort(rates.begin(), rates.end());
    std::sort(cpuPerExchange.begin(), cpuPerExchange.end());
    const double median = rates[static_cast<size_t>(batches / 2)];
    std::printf(
        "identify round trips (%s): median %.0f per second (%.0f us each), best %.0f "
        "(%d batches of %d, %d failed)\n",
        where, median, 1e6 / median, rates.back(), batches, exchanges, failures);
    std::printf("tool CPU per exchange: median %.1f us, best %.1f us\n",
                cpuPerExchange[static_cast<size_t>(batches / 2)], cpuPerExchange.front());
}

// The CPU that waiting 500 ms for a silent unit costs, on the open port.
inline void MeasureSilentWaits(CXmit& link, CpuClock cpuSeconds) {
    using Seconds = std::chrono::duration<double>;
    constexpr int kWaits = 4;
    const double cpu0 = cpuSeconds();
    const auto t0 = std::chrono::steady_clock::now();
    for (int i = 0; i < kWaits; ++i) link.Transact(0, 0x10, nullptr, 500);
    const double wall = Seconds(std::chrono::steady_clock::now() - t0).count();
    const double cpu = cpuSeconds() - cpu0;
    std::printf("silent unit: %d waits of 500 ms took %.3f s, CPU %.2f ms = %.3f%% of one core\n",
                kWaits, wall, cpu * 1e3, cpu / wall * 100);
}

}  // namespace kq::bench
