// How much the link adds to the wire: identify round trips per second through a
// pseudo-terminal against kqsim (unpaced) and through ser2net, CPU time per exchange,
// and CPU used while a request waits for a silent unit.

#include <sys/resource.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "IdentifyMeasure.h"
#include "KqsimProcess.h"
#include "Ser2netProcess.h"
#include "link/CXmit.h"
#include "platform/SystemPorts.h"

namespace {

namespace fs = std::filesystem;

double CpuSeconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

}  // namespace

int main() {
    const fs::path dir = fs::temp_directory_path() / ("kqbench-" + std::to_string(getpid()));
    fs::create_directories(dir);
    setenv("KQIFACE_PORTS", (dir / "COM%d").c_str(), 1);
    auto opener = kq::MakeSystemPortOpener();

    {
        kq::test::KqsimProcess sim(dir / "COM0", {});
        kq::CXmit link(*opener, kq::SystemClock());
        if (!link.ScanPorts()) {
            std::fprintf(stderr, "identify_bench: kqsim did not answer\n");
            return 1;
        }
        kq::bench::MeasureRoundTrips(link, CpuSeconds, "pty, unpaced", 200, 5, 4000);
    }
    // Through ser2net on loopback: raw TCP and RFC 2217, and RFC 2217 before a line paced
    // at the real 115200 baud.
    for (const auto& [rfc2217, paced] : {std::pair{false, false}, {true, false}, {true, true}}) {
        kq::test::KqsimProcess sim(
            dir / "unit", paced ? std::vector<std::string>{"--paced"} : std::vector<std::string>{});
        kq::test::Ser2netProcess server(dir, dir / "unit", rfc2217);
        kq::CXmit link(*opener, kq::SystemClock());
        if (!server.Running() || link.ConnectPath(server.Address()).state != kq::PortState::Unit) {
            std::fprintf(stderr, "identify_bench: no unit through ser2net\n");
            return 1;
        }
        const std::string where = std::string("ser2net ") + (rfc2217 ? "RFC 2217" : "raw TCP") +
                                  (paced ? ", line paced" : "");
        kq::bench::MeasureRoundTrips(link, CpuSeconds, where.c_str(), 50, 5, paced ? 300 : 1000);
    }
    {
        kq::test::KqsimProcess sim(dir / "COM1", {"--silent"});
        kq::CXmit link(*opener, kq::SystemClock());
        link.PortHandle = opener->Open(1);
        kq::bench::MeasureSilentWaits(link, CpuSeconds);
    }
    fs::remove_all(dir);
    return 0;
}
