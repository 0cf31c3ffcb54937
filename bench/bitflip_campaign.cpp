// How often a line that flips bits in the unit's replies makes the tool take a wrong
// configuration, or fail a load that could have gone through: against a simulated
// unit behind a relay that flips one bit in RATE of the reply bytes.
//
//   build/bin/bitflip_campaign [RUNS] [RATE] [LOADS]
//                              (default 10000 reads and 2000 loads per model, 1e-3)
//
// Reads: `kqctl config show` RUNS times per model; per model, how many runs showed the
// unit's configuration, how many said that it could not be read, and how many showed
// a configuration the unit does not hold; beside it the same for a single read taken
// as it comes (no completeness check, no second read), as the tool read before.
// Loads: `kqctl config load` of a file LOADS times per model (identification, the
// shared flow with the default step, the wait for the restart on model 0x82); how
// many were done, how many failed (at the identification, and with the unit holding
// the file all the same), and how many said done while the unit does not hold the
// file as its configuration and default (and the logo on its card): none.

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>

#include "FactoryConfig.h"
#include "SimLine.h"
#include "SimUnit.h"
#include "config/ConfigApply.h"
#include "config/ConfigCodec.h"
#include "config/UnitConfig.h"
#include "link/CXmit.h"
#include "platform/Clock.h"

namespace {

using kq::ConfigRecord;

struct Tally {
    int right = 0, told = 0, wrong = 0;
};

// One reply byte in rate, on average, has one of its bits flipped.
class FlippingRelay {
  public:
    FlippingRelay(kq::sim::SimUnit& unit, double rate, unsigned seed)
        : unit_(unit), chance_(rate), rng_(seed) {}
    std::vector<uint8_t> operator()(std::span<const uint8_t> sent) {
        std::vector<uint8_t> reply = unit_.Receive(sent);
        for (uint8_t& byte : reply) {
            if (chance_(rng_)) {
                byte ^= static_cast<uint8_t>(1u << bit_(rng_));
            }
        }
        return reply;
    }

  private:
    kq::sim::SimUnit& unit_;
    std::bernoulli_distribution chance_;
    std::uniform_int_distribution<int> bit_{0, 7};
    std::mt19937 rng_;
};

// The tool as it reads now: what `kqctl config show` prints, or nothing.
std::optional<ConfigRecord> ReadChecked(kq::CXmit& link) {
    const kq::ConfigReadResult read = kq::ReadUnitConfigBlock(link);
    if (read.outcome != kq::ConfigReadOutcome::Read) {
        return std::nullopt;
    }
    ConfigRecord record;
    kq::DecodeConfigBlock(read.block, link.ModelCode, record);
    return record;
}

// One read taken as it comes, as before: any accepted reply decodes.
std::optional<ConfigRecord> ReadOnceUnchecked(kq::CXmit& link) {
    bool received = false;
    if (link.ModelCode == kq::kModel82) {
        received = link.Transact(0, 0x70, nullptr, 500);
    } else {
        link.OpenBlockForReading(kq::kCurrentConfigBlock);
        received = link.ReadBlockData(256);
    }
    if (!received) {
        return std::nullopt;
    }
    const std::vector<uint8_t> block(link.ReplyData.begin(),
                                     link.ReplyData.begin() + link.ReplyLength);
    ConfigRecord record;
    if (kq::DecodeUnitConfig(link, block, record) == kq::DecodeOutcome::Unrecognised) {
        link.CloseBlock();
        return std::nullopt;
    }
    return record;
}

struct LoadTally {
    int done = 0, failed = 0, atIdentification = 0, failedHolding = 0, falseSuccess = 0;
};

const std::vector<uint8_t> kLogo(900, 'L');

// `kqctl config load` of file through the relay: true when it says done.
bool Load(kq::CXmit& link, kq::ManualClock& clock, const std::vector<uint8_t>& file,
          const std::filesystem::path& app) {
    ConfigRecord record;
    kq::DecodeConfigBlock(file, link.ModelCode, record);
    kq::ConfigApplyRequest request;
    request.record = record;
    request.makeDefault = true;
    request.endBlockAccessFirst = true;
    request.appFolder = app;
    const kq::ConfigApplyResult result = kq::RunConfigApply(link, request);
    if (result.restart == kq::RestartOutcome::Taken ||
        result.restart == kq::RestartOutcome::MaybeTaken) {
        // As kqctl waits for the unit to come back: every 250 ms, at most 30 s.
        link.ClosePort();
        bool back = false;
        for (int wait = 0; wait < 120 && !back; ++wait) {
            clock.SleepMs(250);
            back = link.ConnectPort(0).state == kq::PortState::Unit;
        }
        return back && result.Done();
    }
    return result.Done();
}

LoadTally LoadCampaign(uint8_t model, int runs, double rate) {
    const std::filesystem::path app =
        std::filesystem::temp_directory_path() / ("kqbitflip-" + std::to_string(::getpid()));
    std::filesystem::create_directories(app / "logos");
    std::ofstream(app / "logos" / "kq.dg1", std::ios::binary)
        .write(reinterpret_cast<const char*>(kLogo.data()), static_cast<long>(kLogo.size()));
    ConfigRecord wanted = kq::sim::FactoryRecord(model);
    wanted.frequencyKHz = 650000;
    std::vector<uint8_t> file(kq::kConfigBlockSize);
    file.resize(*kq::EncodeConfigBlock(wanted, model, file));
    LoadTally tally;
    for (int run = 0; run < runs; ++run) {
        kq::ManualClock clock;
        kq::sim::SimLine line(clock);
        kq::sim::SimUnit unit({.model = model});
        unit.clock = &clock;
        unit.fileSystem.cardFiles["/logo.dg1"] = {1, 2, 3};
        FlippingRelay relay(unit, rate, static_cast<unsigned>(run) * 2654435761u + model);
        line.Plug(0, [&relay](std::span<const uint8_t> sent) { return relay(sent); });
        kq::CXmit link(line, clock);
        const bool identified = link.ScanPorts();
        const bool done = identified && Load(link, clock, file, app);
        unit.PowerCycle();  // what it holds for good
        const bool holds =
            unit.Configuration() == file && unit.DefaultConfiguration() == file &&
            (model != kq::kModel82 || unit.fileSystem.cardFiles["/logo.dg1"] == kLogo);
        tally.done += done;
        tally.failed += !done;
        tally.atIdentification += !identified;
        tally.failedHolding += !done && holds;
        tally.falseSuccess += done && !holds;
    }
    std::filesystem::remove_all(app);
    return tally;
}

Tally Campaign(uint8_t model, int runs, double rate, bool checked) {
    Tally tally;
    for (int run = 0; run < runs; ++run) {
        kq::ManualClock clock;
        kq::sim::SimLine line(clock);
        kq::sim::SimUnit unit({.model = model});
        ConfigRecord truth;
        kq::DecodeConfigBlock(unit.Configuration(), model, truth);
        FlippingRelay relay(unit, rate, static_cast<unsigned>(run) * 2654435761u + model);
        line.Plug(0, [&relay](std::span<const uint8_t> sent) { return relay(sent); });
        kq::CXmit link(line, clock);
        // kqctl identifies the unit first; a damaged identification ends the run.
        if (!link.ScanPorts()) {
            ++tally.told;
            continue;
        }
        const auto shown = checked ? ReadChecked(link) : ReadOnceUnchecked(link);
        if (!shown) {
            ++tally.told;
        } else if (*shown == truth) {
            ++tally.right;
        } else {
            ++tally.wrong;
        }
    }
    return tally;
}

}  // namespace

int main(int argc, char** argv) {
    const int runs = argc > 1 ? std::atoi(argv[1]) : 10000;
    const double rate = argc > 2 ? std::atof(argv[2]) : 1e-3;
    const int loads = argc > 3 ? std::atoi(argv[3]) : 2000;
    std::printf("%d runs per model, one bit flipped in %g of the reply bytes\n", runs, rate);
    std::printf("%-6s %-22s %8s %8s %8s\n", "model", "read", "right", "told", "WRONG");
    for (const uint8_t model : {kq::kModel82, kq::kModel78}) {
        for (const bool checked : {false, true}) {
            const Tally t = Campaign(model, runs, rate, checked);
            std::printf("0x%02X   %-22s %8d %8d %8d\n", model,
                        checked ? "complete, twice alike" : "once, unchecked", t.right, t.told,
                        t.wrong);
        }
    }
    std::printf("\n%d loads per model, one bit flipped in %g of the reply bytes\n", loads, rate);
    std::printf("%-6s %8s %8s %8s %8s %8s\n", "model", "done", "failed", "at ident", "held",
                "FALSE");
    for (const uint8_t model : {kq::kModel82, kq::kModel78}) {
        const LoadTally t = LoadCampaign(model, loads, rate);
        std::printf("0x%02X   %8d %8d %8d %8d %8d   (%.1f%% failed)\n", model, t.done, t.failed,
                    t.atIdentification, t.failedHolding, t.falseSuccess,
                    100.0 * t.failed / std::max(loads, 1));
    }
    return 0;
}
