// The Windows port backend's share of an exchange: identify round trips per second on
// COM<unit> (an unpaced kqsim), and the CPU a request uses while it waits 500 ms for
// the silent unit on COM<silent>. Usage: identify_bench.exe UNIT SILENT

#include <windows.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "link/CXmit.h"
#include "platform/SystemPorts.h"

namespace {

using Seconds = std::chrono::duration<double>;

double CpuSeconds() {
    FILETIME created, exited, kernel, user;
    GetProcessTimes(GetCurrentProcess(), &created, &exited, &kernel, &user);
    auto seconds = [](const FILETIME& t) {
        return static_cast<double>((static_cast<uint64_t>(t.dwHighDateTime) << 32) |
                                   t.dwLowDateTime) /
               1e7;
    };
    return seconds(kernel) + seconds(user);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: identify_bench.exe UNIT_PORT SILENT_PORT\n");
        return 2;
    }
    const auto unitPort = static_cast<uint8_t>(std::atoi(argv[1]));
    const auto silentPort = static_cast<uint8_t>(std::atoi(argv[2]));
    auto opener = kq::MakeSystemPortOpener();
    {
        kq::CXmit link(*opener, kq::SystemClock());
        if (link.ConnectPort(unitPort).state != kq::PortState::Unit) {
            std::fprintf(stderr, "identify_bench: no unit on COM%d\n", unitPort);
            return 1;
        }
        for (int i = 0; i < 50; ++i) link.Identify();  // warm up
        constexpr int kBatches = 5, kExchanges = 500;
        std::vector<double> rates, cpuPerExchange;
        int failures = 0;
        for (int b = 0; b < kBatches; ++b) {
            const double cpu0 = CpuSeconds();
            const auto t0 = std::chrono::steady_clock::now();
            for (int i = 0; i < kExchanges; ++i) {
                failures += link.Identify() == 0;
            }
            const double wall = Seconds(std::chrono::steady_clock::now() - t0).count();
            rates.push_back(kExchanges / wall);
            cpuPerExchange.push_back((CpuSeconds() - cpu0) / kExchanges * 1e6);
        }
        std::sort(rates.begin(), rates.end());
        std::sort(cpuPerExchange.begin(), cpuPerExchange.end());
        std::printf(
            "identify round trips (COM%d, unpaced): median %.0f per second, best %.0f "
            "(%d batches of %d, %d failed)\n",
            unitPort, rates[kBatches / 2], rates.back(), kBatches, kExchanges, failures);
        std::printf("tool CPU per exchange: median %.1f us, best %.1f us\n",
                    cpuPerExchange[kBatches / 2], cpuPerExchange.front());
    }
    {
        kq::CXmit link(*opener, kq::SystemClock());
        link.PortHandle = opener->Open(silentPort);
        if (!link.PortHandle) {
            std::fprintf(stderr, "identify_bench: COM%d does not open\n", silentPort);
            return 1;
        }
        constexpr int kWaits = 4;
        const double cpu0 = CpuSeconds();
        const auto t0 = std::chrono::steady_clock::now();
        for (int i = 0; i < kWaits; ++i) link.Transact(0, 0x10, nullptr, 500);
        const double wall = Seconds(std::chrono::steady_clock::now() - t0).count();
        const double cpu = CpuSeconds() - cpu0;
        std::printf(
            "silent unit: %d waits of 500 ms took %.3f s, CPU %.2f ms = %.3f%% of one core\n",
            kWaits, wall, cpu * 1e3, cpu / wall * 100);
    }
    return 0;
}
