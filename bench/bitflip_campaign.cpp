// How often a line that flips bits in the unit's replies makes the tool take a wrong
// configuration: `kqctl config show` run N times per model against a simulated unit
// behind a relay that flips each bit of every reply byte with a given probability.
//
//   build/bin/bitflip_campaign [RUNS] [RATE]     (default 10000 runs, 1e-3 per byte)
//
// Prints, per model, how many runs showed the unit's configuration, how many said
// that it could not be read, and how many showed a configuration the unit does not
// hold; beside it the same for a single read taken as it comes (no completeness
// check, no second read), as the tool read configurations before.

#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>

#include "SimLine.h"
#include "SimUnit.h"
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
    return 0;
}
