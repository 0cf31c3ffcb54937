// The unit falls silent after the k-th request of a configuration load, a default
// step or an IQ table load, for every k, then answers again. At no k may a flow
// report a step as taken that the unit does not hold, nothing is sent after the
// silence, and the same flow run again completes.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "FactoryConfig.h"
#include "LinkFixture.h"
#include "config/UnitConfig.h"
#include "config/UnitIqTable.h"

namespace kq::test {
namespace {

namespace fs = std::filesystem;

// What a load does, as kqctl and the page run it: the block as the current
// configuration, then (only when the unit took it) the default step.
struct LoadOutcome {
    bool written = false;
    bool madeDefault = false;
};

class Cuts : public LinkFixture {
  protected:
    void SetUp() override {
        app = fs::temp_directory_path() / ("kqcut-" + std::to_string(::getpid()));
        fs::create_directories(app / "logos");
        std::ofstream(app / "logos" / "kq.dg1", std::ios::binary) << std::string(900, 'L');
    }
    void TearDown() override { fs::remove_all(app); }

    LoadOutcome Load(std::span<const uint8_t> block) {
        LoadOutcome outcome;
        outcome.written = WriteUnitConfigBlock(link, block, ConfigTarget::Current).AllAccepted();
        if (!outcome.written) {
            return outcome;
        }
        if (link.ModelCode == kModel82) {
            const DefaultStepReport report = MakeCurrentConfigDefault82(link, app, u"kq.dg1");
            outcome.madeDefault = report.Done();
            failure = report.steps.DescribeFailure();
        } else {
            const FlowReport report = MakeDefault78(link, block);
            outcome.madeDefault = report.AllAccepted();
            failure = report.DescribeFailure();
        }
        return outcome;
    }
    // A configuration other than the factory's, as a file would bring it.
    Bytes Wanted(uint8_t model) const {
        ConfigRecord record = sim::FactoryRecord(model);
        record.frequencyKHz = 650000;
        Bytes block(kConfigBlockSize);
        block.resize(EncodeConfigBlock(record, model, block).value());
        return block;
    }

    fs::path app;
    std::string failure;  // of the last default step
};

class CutCampaign : public Cuts, public ::testing::WithParamInterface<uint8_t> {};

TEST_P(CutCampaign, ConfigurationLoadCutAfterEveryRequest) {
    const uint8_t model = GetParam();
    const Bytes wanted = Wanted(model);
    for (int k = 0;; ++k) {
        SCOPED_TRACE("silent after request " + std::to_string(k));
        sim::SimUnit unit({.model = model});
        Connect(unit);
        link.ModelCode = model;
        unit.faults.answerLimit = k;
        const LoadOutcome cut = Load(wanted);
        const size_t sent = unit.Requests().size();
        if (cut.written) {
            EXPECT_EQ(unit.Configuration(), wanted) << "reported written, but not held";
        }
        if (cut.madeDefault) {
            EXPECT_EQ(unit.DefaultConfiguration(), wanted) << "reported the default, but not held";
        }
        const bool complete = static_cast<int>(sent) <= k;
        if (!complete) {
            EXPECT_EQ(sent, static_cast<size_t>(k) + 1) << "nothing after the unanswered request";
            EXPECT_FALSE(cut.written && cut.madeDefault);
        }

        // The unit answers again, restarted (its card no longer mounted): the next
        // load completes.
        unit.faults.answerLimit = -1;
        unit.fileSystem.cardMounted = false;
        unit.restartSilenceMs = 0;
        const LoadOutcome again = Load(wanted);
        EXPECT_TRUE(again.written && again.madeDefault) << failure;
        EXPECT_EQ(unit.Configuration(), wanted);
        EXPECT_EQ(unit.DefaultConfiguration(), wanted);
        link.ClosePort();
        line.Unplug(0);
        if (complete) {
            break;  // k reached past the last request
        }
    }
}

TEST_F(Cuts, IqTableLoadCutAfterEveryRequest) {
    IqTable wanted;
    wanted.rowCount = 2;
    wanted.rows[0] = {474, 5, -5};
    wanted.rows[1] = {858, -1, 1};
    for (int k = 0;; ++k) {
        SCOPED_TRACE("silent after request " + std::to_string(k));
        sim::SimUnit unit({.model = kModel78});
        Connect(unit);
        unit.faults.answerLimit = k;
        const IqWriteResult cut = WriteUnitIqTable(link, wanted);
        const size_t sent = unit.Requests().size();
        if (cut.Holds(wanted)) {
            EXPECT_EQ(DecodeIqBlock(unit.blocks[600]), wanted);
        }
        const bool complete = static_cast<int>(sent) <= k;
        if (!complete) {
            EXPECT_EQ(sent, static_cast<size_t>(k) + 1) << "nothing after the unanswered request";
        }
        unit.faults.answerLimit = -1;
        const IqWriteResult again = WriteUnitIqTable(link, wanted);
        EXPECT_TRUE(again.Holds(wanted)) << DescribeIqWrite(again, wanted);
        link.ClosePort();
        line.Unplug(0);
        if (complete) {
            break;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Models, CutCampaign, ::testing::Values(kModel82, kModel78),
                         [](const ::testing::TestParamInfo<uint8_t>& p) {
                             return p.param == kModel82 ? std::string("Model82")
                                                        : std::string("Model78");
                         });

}  // namespace
}  // namespace kq::test
