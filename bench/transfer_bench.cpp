// How close the firmware transfers come to the speed of the wire: kqsim paces the line
// at 115200 baud in both directions, and each figure is the time the bytes of all
// requests and replies need on the wire (10 bits a byte) over the elapsed time. The
// image also goes through ser2net (RFC 2217) on loopback, and 50 ms away each way.
// Run by hand: build/bin/transfer_bench

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "DelayRelay.h"
#include "KqsimProcess.h"
#include "Ser2netProcess.h"
#include "SimFirmware.h"
#include "firmware/UpgradeCheck.h"
#include "link/CXmit.h"
#include "platform/SystemPorts.h"

namespace {

namespace fs = std::filesystem;
using Seconds = std::chrono::duration<double>;
constexpr double kByteSeconds = 10.0 / 115200.0;

class SilentReport : public kq::UpgradeReport {
  public:
    void ShowStatus(const std::string&, int, bool) override {}
    void SetProgress(int, int) override {}
    void EnableMainWindow(bool) override {}
    void ShowMessageBox(const std::string& text) override {
        std::fprintf(stderr, "transfer_bench: %s\n", text.c_str());
    }
    void Beep(int, int) override {}
};

struct WireCount {
    size_t bytes = 0;
    int exchanges = 0;
    int missing = 0;
};

void Count(kq::CXmit& link, WireCount& count) {
    link.SetTraceHook([&count](kq::TraceEvent event, std::span<const uint8_t> bytes) {
        count.bytes += bytes.size();
        count.exchanges += event == kq::TraceEvent::Sent;
        count.missing += event == kq::TraceEvent::NoReply;
    });
}

void Print(const char* what, const WireCount& count, double elapsed) {
    const double wire = static_cast<double>(count.bytes) * kByteSeconds;
    std::printf(
        "%s: %d exchanges, %zu bytes on the wire = %.3f s; elapsed %.3f s; "
        "efficiency %.2f%%%s\n",
        what, count.exchanges, count.bytes, wire, elapsed, wire / elapsed * 100,
        count.missing ? " (SOME REPLIES MISSING)" : "");
}

// A 256 KiB image into model 0x82 on the open port: start, 128 blocks, commit, restart.
bool MeasureImage(const char* what, kq::CXmit& link, const fs::path& folder, SilentReport& report) {
    WireCount count;
    Count(link, count);
    kq::UpgradeRequest request;
    kq::FirmwareContext context{link, request, folder, 0, report};
    const auto t0 = std::chrono::steady_clock::now();
    const bool upgraded = kq::CheckFirmwareUpgrade(context);
    const double elapsed = Seconds(std::chrono::steady_clock::now() - t0).count();
    Print(what, count, elapsed);
    return upgraded && context.failures == 0;
}

}  // namespace

int main() {
    const fs::path dir = fs::temp_directory_path() / ("kqtransfer-" + std::to_string(getpid()));
    fs::create_directories(dir / "firmware");
    setenv("KQIFACE_PORTS", (dir / "COM%d").c_str(), 1);
    auto opener = kq::MakeSystemPortOpener();
    SilentReport report;
    std::string error;
    int status = 0;
    kq::sim::WriteDemoFirmware(dir / "firmware", 0x82, 22, 3, 256 * 1024, error);

    {  // On the pseudo-terminal.
        kq::test::KqsimProcess sim(dir / "COM0", {"--paced", "--sw", "21"});
        kq::CXmit link(*opener, kq::SystemClock());
        if (!link.ScanPorts()) {
            std::fprintf(stderr, "transfer_bench: kqsim did not answer\n");
            return 1;
        }
        status |= !MeasureImage("256 KiB image (upgrade check, transfer and restart)", link,
                                dir / "firmware", report);
    }
    // Through ser2net on loopback, and 50 ms away each way behind a relay.
    for (const int delayMs : {0, 50}) {
        kq::test::KqsimProcess sim(dir / "unit", {"--paced", "--sw", "21"});
        kq::test::Ser2netProcess server(dir, dir / "unit", true);
        if (!server.Running()) {
            std::fprintf(stderr, "transfer_bench: ser2net did not start\n");
            return 1;
        }
        std::unique_ptr<kq::test::DelayRelay> relay;
        uint16_t port = server.Port();
        if (delayMs > 0) {
            relay = std::make_unique<kq::test::DelayRelay>(port, delayMs);
            port = relay->Port();
        }
        kq::CXmit link(*opener, kq::SystemClock());
        if (link.ConnectPath("rfc2217://127.0.0.1:" + std::to_string(port)).state !=
            kq::PortState::Unit) {
            std::fprintf(stderr, "transfer_bench: no unit through ser2net\n");
            return 1;
        }
        for (int i = 0; i < 8; ++i) {
            link.Identify();  // the round trip the deadlines take
        }
        const std::string what = std::string("256 KiB image through ser2net (RFC 2217)") +
                                 (delayMs > 0 ? ", 50 ms away each way" : " on loopback");
        status |= !MeasureImage(what.c_str(), link, dir / "firmware", report);
    }
    {  // A 64 KiB module into model 0x78: written, then read back and compared.
        const fs::path module = dir / "firmware" / "module.bin";
        const auto bytes = kq::sim::MakeModule(kq::sim::kEncoderIdentity, 11, 64 * 1024);
        std::ofstream(module, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()),
                   static_cast<std::streamsize>(bytes.size()));
        kq::test::KqsimProcess sim(dir / "COM1", {"--paced", "--model", "0x78"});
        kq::CXmit link(*opener, kq::SystemClock());
        link.LastPort = 1;
        if (!link.ScanPorts()) {
            std::fprintf(stderr, "transfer_bench: kqsim did not answer\n");
            return 1;
        }
        WireCount count;
        Count(link, count);
        kq::UpgradeRequest request;
        kq::FirmwareContext context{link, request, dir / "firmware", 0, report};
        const auto t0 = std::chrono::steady_clock::now();
        const bool written = kq::WriteModule(context, module, kq::sim::kEncoderBlock, false);
        const bool verified = kq::VerifyModule(context, kq::sim::kEncoderBlock, module, false);
        const double elapsed = Seconds(std::chrono::steady_clock::now() - t0).count();
        Print("64 KiB module (written and verified)", count, elapsed);
        status |= !written || !verified;
    }
    fs::remove_all(dir);
    return status;
}
