// The unit goes silent after the k-th request of an upgrade, for every k, then comes
// back. At no k may the tool present a transfer without failures while the unit did
// not take the firmware, nothing may be sent after the first unanswered request, and
// the following connections must finish the upgrade.

#include <string>

#include "FirmwareDesk.h"
#include "SimFirmware.h"
#include "firmware/UpgradePlan.h"

namespace kq::test {
namespace {

namespace fs = std::filesystem;

class CutCampaign : public FirmwareDesk {
  protected:
    // Connects as the supervisor does: scans until the unit answers (it may be booting).
    bool Reconnect() {
        for (int attempt = 0; attempt < 10; ++attempt) {
            if (link.ScanPorts()) {
                return true;
            }
            clock.Advance(1000);
        }
        return false;
    }
    // Connection cycles until a check finds nothing to do; the number of checks that
    // transferred something, or -1 when the unit never settled.
    int SettleUpgrades() {
        for (int cycle = 0; cycle < 4; ++cycle) {
            if (!Reconnect()) {
                return -1;
            }
            if (!Check()) {
                return cycle;
            }
        }
        return -1;
    }
    std::unique_ptr<sim::SimUnit> Unit(uint8_t model) {
        auto unit =
            std::make_unique<sim::SimUnit>(sim::SimIdentity{.model = model, .software = 21});
        unit->clock = &clock;
        line.Plug(0, *unit);
        return unit;
    }
};

TEST_F(CutCampaign, ImageUpgradeCutAfterEveryRequest) {
    std::string error;
    const auto files = sim::WriteDemoFirmware(folder, 0x82, 22, 3, 5000, error);
    ASSERT_EQ(files.size(), 1u) << error;
    const Bytes image = sim::MakeImage(22, 5000);
    // Start, three blocks, commit, restart.
    constexpr int kRequests = 6;
    for (int k = 0; k <= kRequests; ++k) {
        auto unit = Unit(0x82);
        ASSERT_TRUE(link.ScanPorts());
        unit->ClearRecords();
        unit->faults.answerLimit = 1 + k;  // the identification, then k requests
        report.Clear();
        FirmwareContext context = Context();
        const bool transferred = CheckFirmwareUpgrade(context);
        if (k < kRequests) {
            EXPECT_EQ(unit->Requests().size(), static_cast<size_t>(k + 1))
                << "k=" << k << ": nothing after the first unanswered request";
            EXPECT_TRUE(context.unitLost) << "k=" << k;
        } else if (transferred) {
            EXPECT_EQ(unit->Requests().back(), (sim::SimRequest{0x20, {}}))
                << "k=" << k << ": a transfer that was answered throughout ends with the restart";
        }
        if (transferred && context.failures == 0) {
            EXPECT_EQ(unit->committedImage, image) << "k=" << k << ": shown whole, but not taken";
        }
        if (k < kRequests - 1) {
            EXPECT_GT(context.failures + (transferred ? 0 : 1), 0) << "k=" << k;
        }
        link.ClosePort();
        unit->faults.answerLimit = -1;  // back
        clock.Advance(2000);
        const int more = SettleUpgrades();
        EXPECT_GE(more, 0) << "k=" << k << ": never settled";
        EXPECT_LE(more, 1) << "k=" << k << ": one more upgrade at most";
        EXPECT_EQ(link.SoftwareVersion, 22) << "k=" << k;
        link.ClosePort();
        line.Unplug(0);
    }
}

TEST_F(CutCampaign, TwoModuleUpgradeCutAfterEveryRequest) {
    std::string error;
    const auto files = sim::WriteDemoFirmware(folder, 0x78, 11, 3, 450, error);
    ASSERT_EQ(files.size(), 4u) << error;
    const fs::path hw = folder / "H3";
    const Bytes encoder = sim::MakeModule(sim::kEncoderIdentity, 11, 450);
    const Bytes modulator = Prefixed(sim::MakeModule(sim::kModulatorIdentity, 11, 225));
    // Probes 3 + 3; encoder write 5 (450 bytes), verify 5; modulator write 5 (prefix,
    // 225 bytes), verify 5; restart.
    constexpr int kRequests = 27;
    for (int k = 0; k <= kRequests; ++k) {
        auto unit = Unit(0x78);
        ASSERT_TRUE(link.ScanPorts());
        unit->ClearRecords();
        unit->faults.answerLimit = 1 + k;
        report.Clear();
        FirmwareContext context = Context();
        const uint64_t started = clock.NowMs();
        const bool transferred = CheckFirmwareUpgrade(context);
        // One deadline waited out at most (5000 ms for a module request), not one for
        // every request left.
        EXPECT_LE(clock.NowMs() - started, 5000u) << "k=" << k;
        EXPECT_EQ(unit->Requests().size(), static_cast<size_t>(std::min(k + 1, kRequests)))
            << "k=" << k << ": nothing after the first unanswered request";
        EXPECT_EQ(context.unitLost, k < kRequests) << "k=" << k;
        const bool stored = unit->blocks[sim::kEncoderBlock] == encoder &&
                            unit->blocks[sim::kModulatorBlock] == modulator;
        if (transferred && context.failures == 0) {
            EXPECT_TRUE(stored) << "k=" << k << ": shown as written and verified, but not stored";
        }
        if (!stored) {
            EXPECT_TRUE(context.failures > 0 || !transferred) << "k=" << k;
            const auto texts = report.Texts();
            ASSERT_FALSE(texts.empty()) << "k=" << k;
            if (transferred) {
                EXPECT_EQ(texts.back(), "the unit stopped answering; it was not told to restart")
                    << "k=" << k;
                const std::string held = texts[texts.size() - 2];
                EXPECT_TRUE((held.find(" : write error ! - ") != std::string::npos ||
                             held.find(" : verification error ! - ") != std::string::npos) &&
                            held.find("stopped answering") != std::string::npos)
                    << "k=" << k << ": " << held;
            }
        }
        link.ClosePort();
        unit->faults.answerLimit = -1;
        clock.Advance(2000);
        const int more = SettleUpgrades();
        EXPECT_GE(more, 0) << "k=" << k << ": never settled";
        EXPECT_EQ(unit->blocks[sim::kEncoderBlock], encoder) << "k=" << k;
        EXPECT_EQ(unit->blocks[sim::kModulatorBlock], modulator) << "k=" << k;
        link.ClosePort();
        line.Unplug(0);
    }
}

}  // namespace
}  // namespace kq::test
