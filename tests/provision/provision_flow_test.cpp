// One unit through provision's steps in process, on a manual clock: when the unit goes
// away in the middle of a step that writes, its record says what the unit holds, never
// that a write which went through did not.

#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <string>

#include "FactoryConfig.h"
#include "FileBytes.h"
#include "LinkFixture.h"
#include "SimFirmware.h"
#include "config/ConfigCodec.h"
#include "config/IqTable.h"
#include "provision/ProvisionFlow.h"
#include "provision/Recipe.h"

namespace kq::test {
namespace {

namespace fs = std::filesystem;

// The unit on port 0; a restart is waited for as kqctl waits, every 250 ms.
class SimUnitLine : public UnitLine {
  public:
    SimUnitLine(CXmit& link, ManualClock& clock) : link_(link), clock_(clock) {}
    CXmit& Link() override { return link_; }
    bool WaitForRestart(int timeoutMs) override {
        link_.ClosePort();
        for (int waited = 0; waited < timeoutMs; waited += 250) {
            clock_.SleepMs(250);
            if (link_.ConnectPort(0).state == PortState::Unit) {
                return true;
            }
        }
        return false;
    }
    std::string Trouble() override { return {}; }

  private:
    CXmit& link_;
    ManualClock& clock_;
};

class Unwatched : public ProvisionObserver {
    void StepBegins(int, int, const std::string&) override {}
    void StepProgress(int64_t, int64_t) override {}
    void StepEnds(const StepRecord&) override {}
    void ReferenceKnown(const std::string&) override {}
};

bool IsShellLine(const sim::SimRequest& r, const std::string& first) {
    return r.command == 0x80 && std::string(r.data.begin(), r.data.end()).starts_with(first);
}

class ProvisionFlow : public LinkFixture {
  protected:
    void SetUp() override {
        dir = fs::temp_directory_path() / ("kqprovflow-" + std::to_string(::getpid()));
        fs::remove_all(dir);
        fs::create_directories(dir / "logos");
        fs::create_directories(dir / "iq");
        WriteBytes(dir / "logos" / "kq.dg1", Bytes(900, 0x5A));
        std::ofstream(dir / "refs.txt") << "R-1\n";
        IqTable table = sim::FactoryIqTable();
        table.rows[2].dAmp = 101;
        WriteBytes(dir / "iq" / "R-1.iqc", EncodeIqFile(table));
    }
    void TearDown() override { fs::remove_all(dir); }

    // The site's recipe for model: its configuration on another channel, naming the
    // logo; model 0x78 with the IQ tables.
    std::string SiteRecipe(uint8_t model) const {
        ConfigRecord site = sim::FactoryRecord(model);
        site.frequencyKHz = 602000;
        site.logoName = u"kq.dg1";
        Bytes block(kConfigBlockSize);
        block.resize(EncodeConfigBlock(site, model, block).value());
        const std::string file = std::string("site") + ConfigFileExtension(model);
        WriteBytes(dir / file, block);
        return "model = " + ModelCodeText(model) + "\nhardware = [3]\nconfiguration = \"" + file +
               "\"\nreferences = \"refs.txt\"\n" + (model == 0x78 ? "iq = \"iq\"\n" : "");
    }
    // Runs recipe on unit, which goes away at the request pullAt picks: that request
    // and all after it go unanswered.
    UnitRecord Run(const std::string& recipe, sim::SimUnit& unit,
                   const std::function<bool(const sim::SimRequest&)>& pullAt) {
        std::ofstream(dir / "site.toml") << recipe;
        const RecipeLoad load = LoadRecipe(dir / "site.toml", dir);
        EXPECT_TRUE(load.recipe) << load.error;
        ReferencePool pool(load.recipe->referenceList, {},
                           [](const std::u16string&, std::string&) { return true; });
        const std::map<std::u16string, MadeDefault> made;
        const std::atomic<bool> stop = false;
        const ProvisionSetup setup{
            .recipe = *load.recipe,
            .references = load.recipe->referenceList.empty() ? nullptr : &pool,
            .defaultsMade = made,
            .workingFolder = dir,
            .recordsFolder = dir / "records",
            .backupStem = "unit",
            .stop = stop,
            .clock = clock,
            .slot = 1};
        line.Plug(0, unit);
        EXPECT_EQ(link.ConnectPort(0).state, PortState::Unit);
        unit.observer = [&](const sim::SimRequest& r, std::optional<bool>) {
            if (pullAt(r)) {
                line.Unplug(0);
            }
        };
        SimUnitLine unitLine(link, clock);
        Unwatched observer;
        UnitRecord record;
        ProvisionUnit(unitLine, setup, observer, record);
        unit.observer = nullptr;
        return record;
    }
    static const StepRecord* Step(const UnitRecord& record, const std::string& name) {
        for (const StepRecord& step : record.steps) {
            if (step.name == name) {
                return &step;
            }
        }
        return nullptr;
    }

    fs::path dir;
};

TEST_F(ProvisionFlow, AUnitLostInAWriteIsRecordedWithWhatItHolds) {
    const struct Case {
        const char* name;
        uint8_t model;
        std::string step;
        std::function<bool(const sim::SimRequest&)> pullAt;
        std::string told;  // in the step's message
    } cases[] = {
        {"0x82 at the restart that ends the default step", 0x82, "default",
         [](const sim::SimRequest& r) { return r.command == 0x20; },
         "made the unit's default configuration, but restart (0x20): not answered"},
        {"0x82 at the copy to default", 0x82, "default",
         [](const sim::SimRequest& r) { return IsShellLine(r, "cp "); },
         "whether the unit's default changed is not known"},
        {"0x78 at the read-back of the IQ table written", 0x78, "iq",
         [written = std::make_shared<bool>(false)](const sim::SimRequest& r) {
             const bool open600 =
                 r.command == 0xC0 && r.data.size() == 3 && r.data[1] == 0x58 && r.data[2] == 0x02;
             *written = *written || (open600 && r.data[0] == 0x00);
             return *written && open600 && r.data[0] == 0x01;
         },
         "block 600 was written and committed, but the table could not be read back"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        sim::SimUnit unit({.model = c.model, .hardware = 3});
        const UnitRecord record = Run(SiteRecipe(c.model), unit, c.pullAt);
        EXPECT_EQ(record.verdict, UnitVerdict::Fail);
        const StepRecord* step = Step(record, c.step);
        ASSERT_NE(step, nullptr);
        EXPECT_EQ(step->outcome, StepVerdict::Failed);
        EXPECT_NE(step->message.find(c.told), std::string::npos) << step->message;
        EXPECT_EQ(step->message.find("not made"), std::string::npos) << step->message;
        EXPECT_EQ(step->message.find("not written"), std::string::npos) << step->message;
        link.ClosePort();
        line.Unplug(0);
    }
}

// What the unit holds and cannot be read whole is not saved: the backup step fails
// before any step overwrites it, and the unit keeps it.
TEST_F(ProvisionFlow, WhatTheBackupCouldNotReadIsLeftAsItIs) {
    const struct Case {
        const char* name;
        uint16_t block;
        std::string told;
    } cases[] = {
        {"the default", 595, "the default configuration was not backed up"},
        {"the IQ table", 600, "the IQ table was not backed up"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        sim::SimUnit unit({.model = 0x78, .hardware = 3});
        unit.blocks[595] = sim::FactoryBlock(0x78);
        const auto held = unit.blocks;
        // Every reply is damaged from the first opening of the block for reading until
        // another block is opened.
        const auto damage = [&unit, &c](const sim::SimRequest& r) {
            if (r.command == 0xC0 && r.data.size() == 3 && r.data[0] == 0x01) {
                unit.faults.badChecksum = (r.data[1] | r.data[2] << 8) == c.block;
            }
            return false;
        };
        const UnitRecord record = Run(SiteRecipe(0x78), unit, damage);
        EXPECT_EQ(record.verdict, UnitVerdict::Fail);
        const StepRecord* step = Step(record, "backup");
        ASSERT_NE(step, nullptr);
        EXPECT_EQ(step->outcome, StepVerdict::Failed);
        EXPECT_NE(step->message.find(c.told), std::string::npos) << step->message;
        EXPECT_EQ(Step(record, "configuration"), nullptr);
        EXPECT_TRUE(unit.blocks == held) << "the unit's storage blocks were written";
        link.ClosePort();
        line.Unplug(0);
    }
}

// After the upgrade's restart the modules are read again: one whose header comes back
// damaged is not known to hold the upgrade, and the step does not say it was made.
TEST_F(ProvisionFlow, AnUpgradeNotReadBackIsNotToldAsMade) {
    std::string error;
    ASSERT_FALSE(sim::WriteDemoFirmware(dir / "firmware", 0x78, 11, 3, 4096, error).empty())
        << error;
    sim::SimUnit unit({.model = 0x78, .hardware = 3});
    bool restarted = false;
    const auto damage = [&unit, &restarted](const sim::SimRequest& r) {
        restarted = restarted || r.command == 0x20 || r.command == 0xD0;
        if (restarted && r.command == 0xC0 && r.data.size() == 3 && r.data[0] == 0x01) {
            unit.faults.badChecksum = (r.data[1] | r.data[2] << 8) >= 768;  // the modules
        }
        return false;
    };
    const UnitRecord record = Run("model = 0x78\nfirmware = \"firmware\"\n", unit, damage);
    EXPECT_EQ(record.verdict, UnitVerdict::Fail);
    const StepRecord* step = Step(record, "firmware");
    ASSERT_NE(step, nullptr);
    EXPECT_EQ(step->outcome, StepVerdict::Failed);
    EXPECT_NE(step->message.find("was not verified"), std::string::npos) << step->message;
}

// The window finds nothing to upgrade where the firmware folder holds no package for a
// unit's hardware; a recipe that names the folder asks for one, and the unit fails.
TEST_F(ProvisionFlow, ARecipesFirmwareFolderWithoutTheUnitsPackageFailsTheUnit) {
    fs::create_directories(dir / "firmware" / "H2");
    sim::SimUnit unit({.model = 0x78, .hardware = 3});
    const UnitRecord record = Run("model = 0x78\nfirmware = \"firmware\"\n", unit,
                                  [](const sim::SimRequest&) { return false; });
    EXPECT_EQ(record.verdict, UnitVerdict::Fail);
    const StepRecord* step = Step(record, "firmware");
    ASSERT_NE(step, nullptr);
    EXPECT_EQ(step->outcome, StepVerdict::Failed);
    EXPECT_NE(step->message.find((dir / "firmware" / "H3").string()), std::string::npos)
        << step->message;
}

}  // namespace
}  // namespace kq::test
