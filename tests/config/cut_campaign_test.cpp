// The unit falls silent after the k-th request of a configuration load, a default
// step or an IQ table load, for every k, then answers again. At no k may a flow
// report a step as taken that the unit does not hold, nothing is sent after the
// silence, what the unit holds after its restart is either what it held or what was
// written (never a part), and the same flow run again completes.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "FactoryConfig.h"
#include "LinkFixture.h"
#include "config/ConfigApply.h"
#include "config/ConfigCodec.h"
#include "config/UnitIqTable.h"

namespace kq::test {
namespace {

namespace fs = std::filesystem;

class Cuts : public LinkFixture {
  protected:
    void SetUp() override {
        app = fs::temp_directory_path() / ("kqcut-" + std::to_string(::getpid()));
        fs::create_directories(app / "logos");
        std::ofstream(app / "logos" / "kq.dg1", std::ios::binary) << std::string(900, 'L');
    }
    void TearDown() override { fs::remove_all(app); }

    // What a load does, as kqctl and the page run it: the block as the current
    // configuration, then (only when the unit holds it as written) the default step.
    ConfigApplyResult Load(const Bytes& block) {
        ConfigApplyRequest request;
        DecodeConfigBlock(block, link.ModelCode, request.record);
        request.makeDefault = true;
        request.appFolder = app;
        return RunConfigApply(link, request);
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
};

class CutCampaign : public Cuts, public ::testing::WithParamInterface<uint8_t> {};

TEST_P(CutCampaign, ConfigurationLoadCutAfterEveryRequest) {
    const uint8_t model = GetParam();
    const Bytes wanted = Wanted(model);
    for (int k = 0;; ++k) {
        SCOPED_TRACE("silent after request " + std::to_string(k));
        sim::SimUnit unit({.model = model});
        const Bytes factory = unit.Configuration();
        Connect(unit);
        link.ModelCode = model;
        unit.faults.answerLimit = k;
        const ConfigApplyResult cut = Load(wanted);
        const size_t sent = unit.Requests().size();
        if (cut.current == CurrentOutcome::Written) {
            EXPECT_EQ(unit.Configuration(), wanted) << "reported written, but not held";
            EXPECT_FALSE(unit.Uncommitted(590)) << "reported written, but not committed";
        }
        if (cut.defaultOutcome == DefaultOutcome::Made) {
            EXPECT_EQ(unit.DefaultConfiguration(), wanted) << "reported the default, but not held";
            EXPECT_FALSE(unit.Uncommitted(595));
        }
        const bool complete = static_cast<int>(sent) <= k;
        if (!complete) {
            EXPECT_EQ(sent, static_cast<size_t>(k) + 1) << "nothing after the unanswered request";
            EXPECT_FALSE(cut.Done());
            EXPECT_TRUE(cut.LostTheUnit());
        }

        // The unit answers again, restarted: it holds its old configuration or the new
        // one, never a part; the next load completes.
        unit.faults.answerLimit = -1;
        unit.PowerCycle();
        EXPECT_TRUE(unit.Configuration() == factory || unit.Configuration() == wanted);
        EXPECT_TRUE(unit.DefaultConfiguration().empty() || unit.DefaultConfiguration() == wanted);
        const ConfigApplyResult again = Load(wanted);
        EXPECT_TRUE(again.Done()) << DescribeCurrentProblem(again) << DescribeDefaultProblem(again);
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
            EXPECT_FALSE(unit.Uncommitted(600));
        }
        const bool complete = static_cast<int>(sent) <= k;
        if (!complete) {
            EXPECT_EQ(sent, static_cast<size_t>(k) + 1) << "nothing after the unanswered request";
        }
        unit.faults.answerLimit = -1;
        unit.PowerCycle();
        const auto held = DecodeIqBlock(unit.blocks[600]);
        EXPECT_TRUE(held == sim::FactoryIqTable() || held == wanted) << "never a part";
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
