// The Windows port backend's share of an exchange: identify round trips per second on
// COM<unit> (an unpaced kqsim), and the CPU a request uses while it waits 500 ms for
// the silent unit on COM<silent>. Usage: identify_bench.exe UNIT SILENT

#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "IdentifyMeasure.h"
#include "link/CXmit.h"
#include "platform/SystemPorts.h"

namespace {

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
        const std::string where = "COM" + std::to_string(unitPort) + ", unpaced";
        kq::bench::MeasureRoundTrips(link, CpuSeconds, where.c_str(), 50, 5, 500);
    }
    {
        kq::CXmit link(*opener, kq::SystemClock());
        link.PortHandle = opener->Open(silentPort);
        if (!link.PortHandle) {
            std::fprintf(stderr, "identify_bench: COM%d does not open\n", silentPort);
            return 1;
        }
        kq::bench::MeasureSilentWaits(link, CpuSeconds);
    }
    return 0;
}
