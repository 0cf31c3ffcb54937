// The shared flow that writes a configuration, reads it back and only then makes it
// the default, against the simulated unit: the requests it recorded, what it holds
// afterwards (also after a restart), and what the result says of it.

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <set>
#include <string>

#include "FactoryConfig.h"
#include "LinkFixture.h"
#include "config/ConfigApply.h"
#include "config/ConfigCodec.h"

namespace kq::test {
namespace {

namespace fs = std::filesystem;
using Requests = std::vector<sim::SimRequest>;

sim::SimRequest Shell(const std::string& line) {
    sim::SimRequest r{0x80, Bytes(line.begin(), line.end())};
    r.data.push_back(0x00);
    return r;
}

Bytes WithPrefix(uint8_t first, const Bytes& rest) {
    Bytes bytes(rest.size() + 1, first);
    std::copy(rest.begin(), rest.end(), bytes.begin() + 1);
    return bytes;
}

const Bytes kLogo(450, 'L');

class ConfigApply : public LinkFixture {
  protected:
    void SetUp() override {
        app = fs::temp_directory_path() / ("kqapply-" + std::to_string(::getpid()));
        fs::create_directories(app / "logos");
        std::ofstream(app / "logos" / "kq.dg1", std::ios::binary)
            .write(reinterpret_cast<const char*>(kLogo.data()), static_cast<long>(kLogo.size()));
    }
    void TearDown() override { fs::remove_all(app); }

    // A unit of model on port 0 with faults, as the flow finds it.
    void Plug(uint8_t model, const std::function<void(sim::SimFaults&)>& fault = nullptr) {
        link.ClosePort();
        line.Unplug(0);
        unit = std::make_unique<sim::SimUnit>(sim::SimIdentity{.model = model});
        unit->fileSystem.cardFiles["/logo.dg1"] = {1, 2, 3};  // the card's old logo
        if (fault) {
            fault(unit->faults);
        }
        Connect(*unit);
        link.ModelCode = model;
    }
    // The factory configuration on another channel and bandwidth, as a file brings it.
    ConfigRecord Wanted(uint8_t model) const {
        ConfigRecord record = sim::FactoryRecord(model);
        record.frequencyKHz = 650000;
        record.bandwidth = 1;
        return record;
    }
    Bytes BlockOf(ConfigRecord record) const {
        Bytes block(kConfigBlockSize);
        block.resize(EncodeConfigBlock(record, link.ModelCode, block).value());
        return block;
    }
    ConfigApplyResult Run(const ConfigRecord& record, bool makeDefault = true) {
        ConfigApplyRequest request;
        request.record = record;
        request.makeDefault = makeDefault;
        request.appFolder = app;
        return RunConfigApply(link, request);
    }
    size_t Count(uint8_t command) const {
        size_t n = 0;
        for (const auto& r : unit->Requests()) n += r.command == command;
        return n;
    }

    fs::path app;
    std::unique_ptr<sim::SimUnit> unit;
};

TEST_F(ConfigApply, Model82WritesReadsBackThenMakesTheDefaultWithTheLogo) {
    Plug(0x82);
    const ConfigRecord wanted = Wanted(0x82);
    const ConfigApplyResult result = Run(wanted);
    const Bytes block = BlockOf(wanted);
    Bytes open = {0x00};
    for (const char c : std::string("/mnt/logo.dg1")) open.push_back(static_cast<uint8_t>(c));
    open.push_back(0x00);
    const Requests expected = {
        {0x50, block},
        {0x70, {}},
        {0x70, {}},
        Shell("cp /KQ350HD/current11.cfg /KQ350HD/default11.cfg"),
        Shell("mount /dev/mmcblk0p1 /mnt"),
        {0xA0, open},
        {0xA0, WithPrefix(0x04, Bytes(kLogo.begin(), kLogo.begin() + 400))},
        {0xA0, WithPrefix(0x04, Bytes(kLogo.begin() + 400, kLogo.end()))},
        {0xA0, {0x02}},
        Shell("umount /mnt"),
        Shell("sync"),
        {0x20, {}},
    };
    EXPECT_EQ(unit->Requests(), expected);
    EXPECT_TRUE(result.Done());
    EXPECT_EQ(result.current, CurrentOutcome::Written);
    EXPECT_EQ(result.defaultOutcome, DefaultOutcome::Made);
    EXPECT_EQ(result.restart, RestartOutcome::Taken);
    EXPECT_EQ(unit->Configuration(), block);
    EXPECT_EQ(unit->DefaultConfiguration(), block);
    EXPECT_EQ(unit->fileSystem.cardFiles["/logo.dg1"], kLogo);
    EXPECT_EQ(DescribeCurrentProblem(result), "");
    EXPECT_EQ(DescribeDefaultProblem(result), "");
}

TEST_F(ConfigApply, Model78WritesBothBlocksEachCommittedAndReadBack) {
    Plug(0x78);
    const ConfigRecord wanted = Wanted(0x78);
    const ConfigApplyResult result = Run(wanted);
    const Bytes block = BlockOf(wanted);
    const Requests read590 = {
        {0xC0, {0x01, 0x4E, 0x02}}, {0xC0, {0x03, 0x00, 0x01}}, {0xC0, {0x02}}};
    Requests expected = {
        {0xC0, {0x00, 0x4E, 0x02}}, {0xC0, WithPrefix(0x04, block)}, {0xC0, {0x02}}, {0xB0, {}}};
    expected.insert(expected.end(), read590.begin(), read590.end());
    expected.insert(expected.end(), read590.begin(), read590.end());
    expected.insert(expected.end(), {{0xC0, {0x00, 0x53, 0x02}},
                                     {0xC0, WithPrefix(0x04, block)},
                                     {0xC0, {0x02}},
                                     {0xB0, {}},
                                     {0xC0, {0x01, 0x53, 0x02}},
                                     {0xC0, {0x03, 0x00, 0x01}},
                                     {0xC0, {0x02}}});
    expected.insert(expected.end(), read590.begin(), read590.end());
    expected.insert(expected.end(), read590.begin(), read590.end());
    EXPECT_EQ(unit->Requests(), expected);
    EXPECT_TRUE(result.Done());
    unit->PowerCycle();
    EXPECT_EQ(unit->Configuration(), block);
    EXPECT_EQ(unit->DefaultConfiguration(), block);
}

// A write the unit acknowledged but did not do reads back otherwise: the default is
// left alone, and the message names the fields with the page's words.
TEST_F(ConfigApply, AWriteThatDidNotTakeNeverBecomesTheDefault) {
    const struct {
        const char* name;
        uint8_t model;
        std::function<void(sim::SimFaults&)> fault;
    } cases[] = {
        {"0x82, 0x50 acknowledged but not done", 0x82,
         [](sim::SimFaults& f) { f.ignored = {0x50}; }},
        {"0x78, block 590 keeps its old content", 0x78,
         [](sim::SimFaults& f) { f.readOnlyBlocks = {590}; }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Plug(c.model, c.fault);
        unit->fileSystem.files["/KQ350HD/default11.cfg"] = {9, 9};
        unit->blocks[595] = {9, 9};
        const Bytes defaultBefore = unit->DefaultConfiguration();
        const ConfigApplyResult result = Run(Wanted(c.model));
        EXPECT_EQ(result.current, CurrentOutcome::Differs);
        EXPECT_EQ(result.defaultOutcome, DefaultOutcome::Skipped);
        EXPECT_FALSE(result.Done());
        EXPECT_EQ(Count(0x80), 0u) << "no shell line";
        for (const auto& r : unit->Requests()) {
            EXPECT_FALSE(r.command == 0xC0 && r.data.size() == 3 && r.data[1] == 0x53)
                << "block 595 untouched";
        }
        EXPECT_EQ(unit->DefaultConfiguration(), defaultBefore);
        EXPECT_EQ(unit->fileSystem.cardFiles["/logo.dg1"], (Bytes{1, 2, 3}));
        const std::string told = DescribeDefaultProblem(result);
        EXPECT_NE(told.find("not made the unit's default configuration"), std::string::npos)
            << told;
        EXPECT_NE(told.find("bandwidth: written 1 (7 Mhz), the unit has 2 (8 Mhz)"),
                  std::string::npos)
            << told;
        EXPECT_NE(told.find("frequencyKHz: written 650000, the unit has 474000"), std::string::npos)
            << told;
        EXPECT_NE(told.find("the unit's default configuration is as it was"), std::string::npos)
            << told;
    }
}

// Each refusal ends where it must: no commit after a block write that did not take, no
// logo without a mounted card, no default step after a refused copy; the messages name
// the step that failed after those that succeeded, and the unit keeps what it held.
TEST_F(ConfigApply, ARefusedStepLeavesTheUnitsDataWhole) {
    const auto refuseShell = [](const char* word) {
        return [word](sim::SimFaults& f) { f.refusedShell = {word}; };
    };
    const auto refuseWrite = [](int n) {
        return [n](sim::SimFaults& f) { f.refusedWrites = {n}; };
    };
    const struct Case {
        const char* name;
        uint8_t model;
        std::function<void(sim::SimFaults&)> fault;
        CurrentOutcome current;
        DefaultOutcome byDefault;
        LogoOutcome logo;
        std::vector<std::string> told;  // in DescribeCurrentProblem, then DescribeDefaultProblem
        bool currentIsNew, defaultIsNew, logoIsNew;  // after a restart
    } cases[] = {
        {"0x82 copy refused",
         0x82,
         refuseShell("cp"),
         CurrentOutcome::Written,
         DefaultOutcome::NotMade,
         LogoOutcome::NotTried,
         {"not made the unit's default configuration: shell line \"cp /KQ350HD/current11.cfg "
          "/KQ350HD/default11.cfg\": refused by the unit; the unit's default configuration is "
          "as it was"},
         true,
         false,
         false},
        {"0x82 mount refused",
         0x82,
         refuseShell("mount"),
         CurrentOutcome::Written,
         DefaultOutcome::Made,
         LogoOutcome::CardNotMounted,
         {"made the unit's default configuration, but shell line \"mount /dev/mmcblk0p1 /mnt\": "
          "refused by the unit; logo not sent, the card did not mount: kq.dg1",
          "the card keeps its old logo"},
         true,
         true,
         false},
        {"0x82 sync refused",
         0x82,
         refuseShell("sync"),
         CurrentOutcome::Written,
         DefaultOutcome::Made,
         LogoOutcome::Sent,
         {"made the unit's default configuration, but shell line \"sync\": refused by the unit",
          "the unit did not confirm the sync"},
         true,
         true,
         true},
        {"0x82 first logo chunk refused",
         0x82,
         refuseWrite(1),
         CurrentOutcome::Written,
         DefaultOutcome::Made,
         LogoOutcome::WriteFailed,
         {"write the logo at byte 0: refused by the unit", "the card keeps its old logo"},
         true,
         true,
         false},
        {"0x78 write of block 590 refused",
         0x78,
         refuseWrite(1),
         CurrentOutcome::NotWritten,
         DefaultOutcome::Skipped,
         LogoOutcome::NotTried,
         {"write block 590: refused by the unit; block 590 may be empty on the unit",
          "not made the unit's default configuration (the configuration was not written)"},
         false,
         false,
         false},
        {"0x78 write of block 595 refused",
         0x78,
         refuseWrite(2),
         CurrentOutcome::Written,
         DefaultOutcome::Unknown,
         LogoOutcome::NotTried,
         {"not made the unit's default configuration: write block 595: refused by the unit; "
          "block 595 may be empty on the unit"},
         true,
         false,
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Plug(c.model, c.fault);
        const Bytes currentBefore = unit->Configuration(),
                    defaultBefore = unit->DefaultConfiguration();
        const ConfigApplyResult result = Run(Wanted(c.model));
        EXPECT_EQ(result.current, c.current);
        EXPECT_EQ(result.defaultOutcome, c.byDefault);
        EXPECT_EQ(result.logo, c.logo);
        EXPECT_FALSE(result.Done());
        const std::string told =
            DescribeCurrentProblem(result) + " | " + DescribeDefaultProblem(result);
        for (const std::string& words : c.told) {
            EXPECT_NE(told.find(words), std::string::npos) << told;
        }
        // A block write that did not take is never committed.
        const auto& r = unit->Requests();
        for (size_t i = 0; i + 1 < r.size(); ++i) {
            if (r[i].command == 0xC0 && !r[i].data.empty() && r[i].data[0] == 0x04 &&
                result.currentSteps.FirstFailure() != nullptr) {
                EXPECT_FALSE(r[i + 1].command == 0xB0 ||
                             (i + 2 < r.size() && r[i + 2].command == 0xB0));
            }
        }
        if (c.logo == LogoOutcome::CardNotMounted) {
            EXPECT_EQ(Count(0xA0), 0u) << "nothing written to /mnt";
            EXPECT_EQ(unit->shellLines.back(), "sync") << "no unmount of a card never mounted";
        }
        if (c.logo == LogoOutcome::WriteFailed) {
            EXPECT_EQ(unit->Requests()[7].command, 0x80) << "no close after the refused chunk";
        }
        unit->PowerCycle();
        const Bytes wanted = BlockOf(Wanted(c.model));
        EXPECT_EQ(unit->Configuration(), c.currentIsNew ? wanted : currentBefore);
        EXPECT_EQ(unit->DefaultConfiguration(), c.defaultIsNew ? wanted : defaultBefore);
        EXPECT_EQ(unit->fileSystem.cardFiles["/logo.dg1"], c.logoIsNew ? kLogo : Bytes({1, 2, 3}));
    }
}

// A default step whose replies came back damaged may have changed the default or not:
// it is told as not known, never as not made, and named by the step that met the damage.
TEST_F(ConfigApply, ADefaultThatMayHaveChangedIsNotToldAsNotMade) {
    const struct Case {
        const char* name;
        uint8_t model;
        std::function<bool(const sim::SimRequest&)> damaged;  // the replies to damage
        std::string told;
    } cases[] = {
        {"0x82 copy to default", 0x82,
         [](const sim::SimRequest& r) {
             return r == Shell("cp /KQ350HD/current11.cfg /KQ350HD/default11.cfg");
         },
         "whether the unit's default changed is not known: shell line \"cp "
         "/KQ350HD/current11.cfg /KQ350HD/default11.cfg\": answered with a damaged reply"},
        {"0x78 commit of block 595", 0x78,
         [opened = std::make_shared<uint16_t>(0)](const sim::SimRequest& r) {
             if (r.command == 0xC0 && r.data.size() == 3 && r.data[0] == 0x00) {
                 *opened = static_cast<uint16_t>(r.data[1] | r.data[2] << 8);
             }
             return r.command == 0xB0 && *opened == 595;
         },
         "whether the unit's default changed is not known: commit block 595 (0xB0): answered "
         "with a damaged reply; block 595 holds the new content, but whether the unit "
         "committed it is not known"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Plug(c.model);
        unit->observer = [&](const sim::SimRequest& r, std::optional<bool>) {
            unit->faults.badChecksum = c.damaged(r);
        };
        const ConfigApplyResult result = Run(Wanted(c.model));
        EXPECT_EQ(result.current, CurrentOutcome::Written);
        EXPECT_EQ(result.defaultOutcome, DefaultOutcome::Unknown);
        EXPECT_FALSE(result.LostTheUnit());
        const std::string told = DescribeDefaultProblem(result);
        EXPECT_EQ(told.find("not made"), std::string::npos) << told;
        EXPECT_EQ(told.rfind(c.told, 0), 0u) << told;
    }
}

// The unit takes the logo file at its close, so a close whose reply came back damaged
// may have put the new logo on the card: when the logo then does not go whole, the
// card is told to hold either logo, never the old one alone.
TEST_F(ConfigApply, ALogoCloseThatMayHaveTakenIsNotToldAsTheOldLogo) {
    const sim::SimRequest close = {0xA0, {0x02}};
    const struct Case {
        const char* name;
        int damagedCloses;      // the first closes whose replies are damaged
        std::set<int> refused;  // logo chunks refused, counted from 1
    } cases[] = {
        {"both closes damaged", 2, {}},
        {"first close damaged, then a chunk refused", 1, {3}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Plug(0x82, [&c](sim::SimFaults& f) { f.refusedWrites = c.refused; });
        int closes = 0;
        unit->observer = [&](const sim::SimRequest& r, std::optional<bool>) {
            closes += r == close;
            unit->faults.badChecksum = r == close && closes <= c.damagedCloses;
        };
        const ConfigApplyResult result = Run(Wanted(0x82));
        unit->observer = nullptr;
        unit->faults.badChecksum = false;
        EXPECT_EQ(result.defaultOutcome, DefaultOutcome::Made);
        EXPECT_EQ(result.logo, LogoOutcome::Unconfirmed);
        EXPECT_FALSE(result.Done());
        const std::string told = DescribeDefaultProblem(result);
        EXPECT_NE(told.find("the card's logo may be the old one or the new one"), std::string::npos)
            << told;
        EXPECT_EQ(told.find("keeps its old logo"), std::string::npos) << told;
        unit->PowerCycle();
        EXPECT_EQ(unit->fileSystem.cardFiles["/logo.dg1"], kLogo) << "the first close was taken";
    }
}

// A request repeated after a damaged reply may have been carried out the first time:
// a refusal of the repeat does not make it undone. What the unit holds is told as it
// is, checked after a restart.
TEST_F(ConfigApply, ARefusedRepeatDoesNotUndoADamagedRequest) {
    const struct Case {
        const char* name;
        uint8_t model;
        bool makeDefault;
        int damaged;  // the request whose reply is damaged; the repeat after it is refused
        std::string told, notTold;
        bool currentIsNew, defaultIsNew;  // after a restart
    } cases[] = {
        {"0x82 configuration write", 0x82, false, 1, "", "as it was", true, false},
        {"0x82 copy to default", 0x82, true, 4, "whether the unit's default changed is not known",
         "default configuration is as it was", true, true},
        {"0x78 commit of block 590", 0x78, false, 4, "whether the unit committed it is not known",
         "only until the unit restarts", true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Plug(c.model, [&c](sim::SimFaults& f) {
            f.damagedReplies = {c.damaged};
            f.refusedRequests = {c.damaged + 1};
        });
        const Bytes defaultBefore = unit->DefaultConfiguration();
        const ConfigApplyResult result = Run(Wanted(c.model), c.makeDefault);
        EXPECT_EQ(unit->Requests()[c.damaged], unit->Requests()[c.damaged - 1]) << "repeated";
        const std::string told =
            DescribeCurrentProblem(result) + " | " + DescribeDefaultProblem(result);
        EXPECT_NE(told.find(c.told), std::string::npos) << told;
        EXPECT_EQ(told.find(c.notTold), std::string::npos) << told;
        unit->PowerCycle();
        const Bytes wanted = BlockOf(Wanted(c.model));
        EXPECT_EQ(unit->Configuration() == wanted, c.currentIsNew);
        EXPECT_EQ(unit->DefaultConfiguration() == wanted, c.defaultIsNew);
        EXPECT_EQ(result.current == CurrentOutcome::Written, c.currentIsNew && c.model == 0x82);
    }
}

// A file's record whose coded field lies outside its list is refused before anything
// is sent.
TEST_F(ConfigApply, ACodedValueOutsideItsListIsNeverSent) {
    for (const uint8_t model : {kModel82, kModel78}) {
        Plug(model);
        ConfigRecord record = Wanted(model);
        record.guardInterval = 7;
        const ConfigApplyResult result = Run(record);
        EXPECT_EQ(result.current, CurrentOutcome::Rejected);
        EXPECT_TRUE(unit->Requests().empty());
        EXPECT_EQ(DescribeCurrentProblem(result),
                  "guardInterval is 7, not one of its 4 values (0 to 3), which the unit's page "
                  "would not accept; nothing was sent");
    }
}

// With skipWhatIsHeld a unit that already holds the configuration is only read: what
// kqctl provision needs to say "unchanged".
TEST_F(ConfigApply, AUnitThatAlreadyHoldsItIsOnlyRead) {
    for (const uint8_t model : {kModel82, kModel78}) {
        SCOPED_TRACE(int(model));
        Plug(model);
        ASSERT_TRUE(Run(Wanted(model)).Done());
        unit->PowerCycle();
        unit->ClearRecords();
        ConfigApplyRequest request;
        request.record = Wanted(model);
        request.makeDefault = true;
        request.skipWhatIsHeld = true;
        request.appFolder = app;
        const ConfigApplyResult again = RunConfigApply(link, request);
        EXPECT_EQ(again.current, CurrentOutcome::Held);
        EXPECT_EQ(again.unitBlock, BlockOf(Wanted(model))) << "the block as the unit holds it";
        EXPECT_EQ(again.defaultOutcome,
                  model == kModel82 ? DefaultOutcome::LeftUnread : DefaultOutcome::Held);
        EXPECT_TRUE(again.Done());
        for (const auto& r : unit->Requests()) {
            const bool read = r.command == 0x70 ||
                              (r.command == 0xC0 &&
                               (r.data[0] == 0x01 || r.data[0] == 0x03 || r.data[0] == 0x02));
            EXPECT_TRUE(read) << "only reads: " << int(r.command);
        }
        // Another configuration is written as usual.
        request.record.tsId = 77;
        EXPECT_EQ(RunConfigApply(link, request).current, CurrentOutcome::Written);
    }
}

// A damaged reply to 0x50 sends it again (the unit takes the block whole); replies
// damaged twice leave the read-back to tell whether the unit holds it.
TEST_F(ConfigApply, ADamagedWriteReplyIsRepeatedOnce) {
    const struct {
        const char* name;
        std::set<int> damaged;
        int writes;
    } cases[] = {{"once", {1}, 2}, {"twice", {1, 2}, 2}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Plug(0x82, [&c](sim::SimFaults& f) { f.damagedReplies = c.damaged; });
        const ConfigApplyResult result = Run(Wanted(0x82), false);
        EXPECT_EQ(Count(0x50), static_cast<size_t>(c.writes));
        EXPECT_EQ(result.currentSteps.Steps().front().attempts, c.writes);
        EXPECT_EQ(result.current, CurrentOutcome::Written) << DescribeCurrentProblem(result);
        EXPECT_EQ(unit->Configuration(), BlockOf(Wanted(0x82)));
    }
}

// The close a decoded file calls for belongs to the flow: a unit that does not answer
// it is sent nothing more, no open for writing above all.
TEST_F(ConfigApply, AnUnansweredCloseBeforeTheWriteEndsTheFlow) {
    Plug(0x78, [](sim::SimFaults& f) { f.answerLimit = 0; });
    ConfigApplyRequest request;
    request.record = Wanted(0x78);
    request.makeDefault = true;
    request.endBlockAccessFirst = true;
    const ConfigApplyResult result = RunConfigApply(link, request);
    EXPECT_EQ(unit->Requests(), (Requests{{0xC0, {0x02}}}));
    EXPECT_EQ(result.current, CurrentOutcome::NotWritten);
    EXPECT_TRUE(result.LostTheUnit());
    EXPECT_NE(DescribeCurrentProblem(result).find("nothing was written"), std::string::npos)
        << DescribeCurrentProblem(result);
}

}  // namespace
}  // namespace kq::test
