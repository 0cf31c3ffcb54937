// Set as Def. Param, SAVE and LOAD on the page, against the in-process simulated unit
// and the requests it recorded; the file chooser is answered by the test.

#include <gtest/gtest.h>

#include <unistd.h>
#include <algorithm>
#include <set>

#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "FactoryConfig.h"
#include "FileBytes.h"
#include "SimLine.h"
#include "SimulatedDesk.h"
#include "config/ConfigCodec.h"
#include "config/LocalFiles.h"
#include "page/CSetting.h"

namespace kq::test {
namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;
using sim::SimRequest;

// Fills n bytes with i * 13 + 1 kept to its low 8 bits, so byte 0 is 1, byte 1 is 14 and byte 20
// is 261 - 256 = 5. The same n always gives the same bytes, which lets a test compare a file with
// a fresh Pattern call, as the card-logo checks do with Pattern(20).
Bytes Pattern(size_t n) {
    Bytes bytes(n);
    for (size_t i = 0; i < n; ++i) bytes[i] = static_cast<uint8_t>(i * 13 + 1);
    return bytes;
}

// A factory block of model whose video bit rate reads 20000 kb/s, beyond what the
// page accepts (the encoder would correct it, so the bytes are patched).
Bytes WithBitRate20000(uint8_t model) {
    // 11111 lies inside the page's 5000 to 12000 range, so the encoder keeps it and it can serve
    // as a marker to find in the encoded bytes.
    ConfigRecord record = sim::FactoryRecord(model);
    record.videoBitrate = 11111;
    Bytes block(kConfigBlockSize);
    // The encoder writes into a buffer of the largest block size and returns the length used; the
    // block is cut to that length.
    block.resize(EncodeConfigBlock(record, model, block).value());
    // Every adjacent pair holding 11111 as low byte then high byte is overwritten with 20000 in
    // the same order, so the field decodes as 20000. The bound i + 1 < size keeps block[i + 1] in
    // range.
    for (size_t i = 0; i + 1 < block.size(); ++i) {
        if (block[i] == (11111 & 0xFF) && block[i + 1] == (11111 >> 8)) {
            block[i] = 20000 & 0xFF;
            block[i + 1] = 20000 >> 8;
        }
    }
    return block;
}

// Copies the first n bytes. n must not exceed bytes.size().
Bytes Prefix(const Bytes& bytes, size_t n) {
    return Bytes(bytes.begin(), bytes.begin() + static_cast<long>(n));
}

// A shell line as the tests expect it on the wire: command 0x80 with the text's bytes and a
// terminating zero byte.
SimRequest Shell(const std::string& line) {
    SimRequest r{0x80, Bytes(line.begin(), line.end())};
    r.data.push_back(0x00);
    return r;
}

// Each test gets its own application folder with an empty logos subfolder. The page, unit,
// session, status strip, beeper, dialogs, link and line used below come from ConnectedPage.
class DefaultAndFiles : public ::testing::Test, protected ConnectedPage {
  protected:
    void SetUp() override {
        // The folder name carries the process id, and anything left there from an earlier run is
        // removed before use.
        app = fs::temp_directory_path() / ("kqpage-" + std::to_string(getpid()));
        fs::remove_all(app);
        fs::create_directories(app / "logos");
        // The page finds its logos and its config folder under this folder.
        settings.AppFolder = app;
    }
    void TearDown() override { fs::remove_all(app); }

    // Connecting makes its own traffic and status texts. Clearing both afterwards means request
    // index 0 and status.shown hold only what the test itself causes.
    void Connect(uint8_t model) {
        ASSERT_TRUE(ConnectPage(std::make_unique<sim::SimUnit>(sim::SimIdentity{.model = model})));
        unit->ClearRecords();
        status.shown.clear();
    }
    QLineEdit* Edit(int id) { return qobject_cast<QLineEdit*>(page->Control(id)); }
    // A click, and the session takes what it sent.
    void Click(int id) {
        // RunDue lets the session carry out what the click queued before the test looks at the
        // requests.
        qobject_cast<QPushButton*>(page->Control(id))->click();
        session->RunDue();
    }
    // The decode result is not checked, so a block that fails to decode gives whatever r holds
    // afterwards.
    ConfigRecord Decoded(const Bytes& block) const {
        ConfigRecord r;
        DecodeConfigBlock(block, unit->identity.model, r);
        return r;
    }
    // Gives an empty string when nothing has been shown.
    QString LastStatus() const { return status.shown.empty() ? "" : status.shown.back().first; }

    fs::path app;
};

// Control 1071 arms an apply one tick away with the default step pending. The single tick then
// runs the write, the read-backs and the default step.
TEST_F(DefaultAndFiles, Model82DefaultUploadsTheChosenLogoAfterTheApply) {
    const Bytes logo = Pattern(900);
    WriteBytes(app / "logos" / "news.dg1", logo);
    Connect(0x82);
    page->SetLogoText("news.dg1");
    Click(1071);
    EXPECT_EQ(session->ApplyCountdown(), 1);
    EXPECT_EQ(session->DefaultPending(), true);
    Ticks(1);

    // The step ends with the restart; the unit is then identified and read again.
    const auto& r = unit->Requests();
    // Layout: r[0] is the block write (0x50), r[1] and r[2] are the two read-backs (0x70), r[3] to
    // r[12] are the ten default-step requests, and r[13] is the first request after the restart.
    ASSERT_GT(r.size(), 13u);
    EXPECT_EQ(r[13], (SimRequest{0x10, {}})) << "found again after its restart";
    EXPECT_EQ(r[0].command, 0x50);
    EXPECT_EQ(Decoded(r[0].data).logoName, u"news.dg1") << "the block names the chosen logo";
    EXPECT_EQ(r[1], (SimRequest{0x70, {}}));
    EXPECT_EQ(r[2], (SimRequest{0x70, {}}));
    // The open request is sub-code 0x00, then the card path, then a zero byte.
    Bytes open = {0x00};
    for (const char c : std::string("/mnt/logo.dg1")) open.push_back(static_cast<uint8_t>(c));
    open.push_back(0x00);
    // Each data request is 0xA0 with sub-code 0x04 followed by a slice of the logo. The 900-byte
    // logo goes as 0-400, 400-800 and a last 100 bytes from 800.
    const auto chunk = [&logo](size_t from, size_t n) {
        SimRequest c{0xA0, {0x04}};
        c.data.insert(c.data.end(), logo.begin() + static_cast<long>(from),
                      logo.begin() + static_cast<long>(from + n));
        return c;
    };
    // Order of the step: copy the current configuration file over the default one, mount the card,
    // open, send three chunks, close (0x02), unmount, sync, then restart (0x20).
    const std::vector<SimRequest> step = {
        Shell("cp /KQ350HD/current11.cfg /KQ350HD/default11.cfg"),
        Shell("mount /dev/mmcblk0p1 /mnt"),
        {0xA0, open},
        chunk(0, 400),
        chunk(400, 400),
        chunk(800, 100),
        {0xA0, {0x02}},
        Shell("umount /mnt"),
        Shell("sync"),
        {0x20, {}},
    };
    EXPECT_EQ(std::vector<SimRequest>(r.begin() + 3, r.begin() + 13), step);
    EXPECT_EQ(beeper.beeps, (std::vector<std::pair<int, int>>{{880, 200}}));
    EXPECT_EQ(status.outcome, "Default parameters set");
    EXPECT_EQ(unit->fileSystem.cardFiles["/logo.dg1"], logo) << "byte for byte on the card";
    EXPECT_EQ(unit->DefaultConfiguration(), unit->Configuration());
    EXPECT_EQ(session->DefaultPending(), false);
}

// For each logo that cannot be sent, the copy, mount, unmount, sync and restart still run. Only
// the logo upload is left out, and the failure reason is shown instead of the done beep.
TEST_F(DefaultAndFiles, Model82LogoThatCannotGoLeavesTheCardsLogoAndTheStepGoesOn) {
    // "../secret.dg1" typed in the page points at this file, which lies outside logos/.
    WriteBytes(app / "secret.dg1", Pattern(50));  // outside logos/
    WriteBytes(app / "logos" / "empty.dg1", {});
    fs::create_directories(app / "logos" / "folder.dg1");
    // typed is the logo text given to the page. says is a piece the outcome text must contain.
    const struct {
        const char* typed;
        const char* says;
    } cases[] = {
        {"../secret.dg1", "../secret.dg1"}, {"", "no logo chosen"},
        {"gone.dg1", "gone.dg1"},           {"empty.dg1", "empty"},
        {"folder.dg1", "folder.dg1"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.typed);
        Connect(0x82);
        // Before each case the card holds a known 20-byte logo, so the test can see that it was
        // kept.
        unit->fileSystem.cardFiles["/logo.dg1"] = Pattern(20);
        page->SetLogoText(c.typed);
        beeper.beeps.clear();
        Click(1071);
        Ticks(1);
        // Up to the restart; the unit is identified and read again after it.
        const auto& r = unit->Requests();
        // The four requests just before the restart must be exactly the shell lines, so nothing is
        // sent between mount and unmount.
        const auto restart = std::find(r.begin(), r.end(), SimRequest{0x20, {}});
        ASSERT_NE(restart, r.end());
        // Makes sure restart - 4 does not go before the start of the list.
        ASSERT_GE(restart - r.begin(), 4);
        const std::vector<SimRequest> tail(restart - 4, restart + 1);
        const std::vector<SimRequest> expected = {
            Shell("cp /KQ350HD/current11.cfg /KQ350HD/default11.cfg"),
            Shell("mount /dev/mmcblk0p1 /mnt"),
            Shell("umount /mnt"),
            Shell("sync"),
            {0x20, {}}};
        EXPECT_EQ(tail, expected) << "the unit's logo file is never opened";
        EXPECT_EQ(unit->fileSystem.cardFiles["/logo.dg1"], Pattern(20))
            << "the card keeps its logo";
        EXPECT_EQ(unit->DefaultConfiguration(), unit->Configuration()) << "the rest went on";
        EXPECT_TRUE(status.outcome.contains(c.says)) << status.outcome.toStdString();
        EXPECT_EQ(beeper.beeps, (std::vector<std::pair<int, int>>{{440, 250}}))
            << "a message instead of the done beep";
        // Closing the port and unplugging disconnects the unit, so the next Connect starts with a
        // new unit.
        link.ClosePort();
        line.Unplug(1);
    }
}

// The default step is told as the unit took it: a refusal or a block that does not
// keep what was written is named in the strip, without the done beep, and a
// configuration the unit did not take is never made the default.
TEST_F(DefaultAndFiles, ADefaultStepTheUnitDidNotTakeIsToldAndNeverBeeped) {
    WriteBytes(app / "logos" / "kq.dg1", Pattern(30));
    // refused lists commands the simulated unit rejects. readOnly lists block numbers whose writes
    // it does not keep. defaultStepRuns tells whether any default-step request should appear.
    const struct {
        const char* name;
        uint8_t model;
        std::set<uint8_t> refused;
        std::set<uint16_t> readOnly;
        const char* says;
        bool defaultStepRuns;
    } cases[] = {
        {"shell lines refused", 0x82, {0x80}, {}, "shell line \"cp", true},
        {"configuration write refused", 0x82, {0x50}, {}, "Configuration not written", false},
        {"block 595 keeps nothing", 0x78, {}, {595}, "block 595", true},
        {"block writes refused", 0x78, {0xB0}, {}, "Configuration not written", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Connect(c.model);
        // Taken before the faults are set, so it is what the unit held as its default at
        // connection.
        const Bytes defaultBefore = unit->DefaultConfiguration();
        unit->faults.refused = c.refused;
        unit->faults.readOnlyBlocks = c.readOnly;
        // A changed service name gives the apply something to send.
        Edit(1019)->setText("Not default");
        beeper.beeps.clear();
        status.shown.clear();
        Click(1071);
        Ticks(1);
        // A default step shows as a shell line (0x80, model 0x82) or as a 0xC0 open of block 595
        // (0x00, 0x53, 0x02), which is model 0x78's default block.
        bool defaultStepSent = false;
        for (const auto& r : unit->Requests()) {
            defaultStepSent =
                defaultStepSent || r.command == 0x80 ||
                (r.command == 0xC0 && r.data.size() == 3 && r.data[0] == 0x00 && r.data[1] == 0x53);
        }
        EXPECT_EQ(defaultStepSent, c.defaultStepRuns);
        EXPECT_EQ(unit->DefaultConfiguration(), defaultBefore) << "the default is unchanged";
        // The first outcome told (a passing text may say what the step does first).
        const auto told = std::find_if(status.shown.begin(), status.shown.end(), [](const auto& s) {
            return s.second == RecordingStatus::kKept;
        });
        ASSERT_NE(told, status.shown.end());
        EXPECT_TRUE(told->first.contains(c.says)) << told->first.toStdString();
        // Counts only the done beep (880 Hz, 200 ms). Other beeps are allowed.
        EXPECT_EQ(std::count(beeper.beeps.begin(), beeper.beeps.end(), std::make_pair(880, 200)),
                  0);
        EXPECT_EQ(session->DefaultPending(), false);
        link.ClosePort();
        line.Unplug(1);
    }
}

// Model 0x78's default step writes block 590 (0x4E), then block 595 (0x53). Each write is an open,
// the data behind sub-code 0x04, a close and a commit (0xB0), and each is followed by two reads of
// block 590. Block 595 is also read back once before those reads.
TEST_F(DefaultAndFiles, Model78DefaultWritesBothBlocksEachFollowedByAReload) {
    Connect(0x78);
    Edit(1019)->setText("Default news");
    Click(1071);
    Ticks(1);
    std::vector<SimRequest> expected;
    for (const uint8_t low : {uint8_t{0x4E}, uint8_t{0x53}}) {
        Bytes write = {0x04};
        // Copied from the unit after the run, so the expected write is what the unit ended up
        // holding.
        const Bytes block = unit->blocks[low == 0x4E ? 590 : 595];
        write.insert(write.end(), block.begin(), block.end());
        std::vector<SimRequest> sequence = {
            {0xC0, {0x00, low, 0x02}},
            {0xC0, write},
            {0xC0, {0x02}},
            {0xB0, {}},
        };
        if (low == 0x53) {
            // Block 595 is read back to see that the unit keeps it.
            sequence.insert(
                sequence.end(),
                {{0xC0, {0x01, 0x53, 0x02}}, {0xC0, {0x03, 0x00, 0x01}}, {0xC0, {0x02}}});
        }
        for (int read = 0; read < 2; ++read) {
            sequence.insert(
                sequence.end(),
                {{0xC0, {0x01, 0x4E, 0x02}}, {0xC0, {0x03, 0x00, 0x01}}, {0xC0, {0x02}}});
        }
        expected.insert(expected.end(), sequence.begin(), sequence.end());
    }
    EXPECT_EQ(unit->Requests(), expected);
    EXPECT_EQ(Decoded(unit->DefaultConfiguration()).serviceName, u"Default news");
    EXPECT_EQ(beeper.beeps, (std::vector<std::pair<int, int>>{{880, 200}}));
    EXPECT_EQ(LastStatus(), "Default parameters set");
}

// No extension gets the model's extension: .kqc for 0x78, .kq350sd for 0x82. A matching extension
// is kept whatever its case ("cfg.KQC"). Any other extension gets the model's added
// ("cfg.txt.kq350sd"). A dot in a folder name does not count as an extension.
TEST_F(DefaultAndFiles, ChosenNamesGetTheModelsExtension) {
    fs::create_directories(app / "my.files");
    const struct {
        uint8_t model;
        fs::path chosen;
        fs::path written;
    } cases[] = {
        {0x78, app / "cfg", app / "cfg.kqc"},
        {0x78, app / "cfg.KQC", app / "cfg.KQC"},
        {0x82, app / "cfg.txt", app / "cfg.txt.kq350sd"},
        {0x82, app / "my.files" / "cfg.kq350sd", app / "my.files" / "cfg.kq350sd"},
        {0x78, app / "my.files" / "cfg", app / "my.files" / "cfg.kqc"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.chosen.string());
        Connect(c.model);
        // The chooser takes one queued answer per click.
        dialogs.answers = {c.chosen};
        Click(1074);
        // The status names the file relative to the application folder with forward slashes, e.g.
        // "my.files/cfg.kqc".
        const QString named =
            QString::fromStdString(c.written.lexically_relative(app).generic_string());
        ASSERT_EQ(LastStatus(), "Saved: " + named) << "the file saved is named";
        ASSERT_TRUE(fs::exists(c.written));
        EXPECT_EQ(ReadBytes(c.written), unit->Configuration());

        // Loading the same name the user chose, without the extension, reaches the file that was
        // written.
        dialogs.answers = {c.chosen};
        Click(1073);
        EXPECT_EQ(LastStatus(), "Loaded: " + named);
        fs::remove(c.written);
        link.ClosePort();
        line.Unplug(1);
    }
    // Five cases, each with a save and then a load, make ten choices. The last is the 0x78 load,
    // and choices[4] is the save of the third case, a 0x82 unit.
    const FileChoice& choice = dialogs.choices.back();
    EXPECT_FALSE(choice.save);
    EXPECT_EQ(choice.title, "Load Configuration");
    EXPECT_EQ(choice.filterName, "Config.");
    EXPECT_EQ(choice.pattern, "*.kqc");
    EXPECT_EQ(choice.folder, app / "config");
    EXPECT_EQ(dialogs.choices[0].title, "Save Configuration");
    EXPECT_EQ(dialogs.choices[4].pattern, "*.kq350sd");
}

TEST_F(DefaultAndFiles, SavingANameWithoutTheExtensionAsksBeforeReplacingTheFileWithIt) {
    Connect(0x78);
    const fs::path existing = app / "config" / "site.kqc";
    fs::create_directories(existing.parent_path());
    WriteBytes(existing, {1, 2, 3});

    // "No": the file stays, nothing is said.
    status.shown.clear();
    // Only a name whose extension was added, and whose extended file already exists, leads to a
    // question.
    dialogs.answers = {app / "config" / "site"};
    dialogs.confirmations = {false};
    Click(1074);
    ASSERT_EQ(dialogs.questions.size(), 1u);
    EXPECT_NE(dialogs.questions[0].find("site.kqc"), std::string::npos) << dialogs.questions[0];
    EXPECT_EQ(ReadBytes(existing), (Bytes{1, 2, 3}));
    EXPECT_TRUE(status.shown.empty());

    // "Yes": replaced.
    dialogs.answers = {app / "config" / "site"};
    dialogs.confirmations = {true};
    Click(1074);
    EXPECT_EQ(dialogs.questions.size(), 2u);
    EXPECT_EQ(LastStatus(), "Saved: config/site.kqc");
    EXPECT_EQ(ReadBytes(existing), unit->Configuration());

    // The name typed in full was asked about by the chooser itself; a new name needs
    // no question; a load never asks.
    dialogs.answers = {existing, app / "config" / "fresh", app / "config" / "site"};
    Click(1074);
    Click(1074);
    Click(1073);
    EXPECT_EQ(dialogs.questions.size(), 2u);
    EXPECT_TRUE(fs::exists(app / "config" / "fresh.kqc"));
}

TEST_F(DefaultAndFiles, SavedModel78FileOpensWithTheMagicAndItsLength) {
    Connect(0x78);
    dialogs.answers = {app / "unit"};
    Click(1074);
    const Bytes file = ReadBytes(app / "unit.kqc");
    ASSERT_GE(file.size(), 7u);
    // Bytes 0 to 3 are the magic. Bytes 5 and 6 hold the file length, low byte first. Byte 4 is
    // not checked.
    EXPECT_EQ(Bytes(file.begin(), file.begin() + 4), (Bytes{0x50, 0x46, 0x5A, 0x4A}));
    EXPECT_EQ(file[5] | (file[6] << 8), static_cast<int>(file.size()));
    // Connect cleared the records, so any request here would have come from the save.
    EXPECT_TRUE(unit->Requests().empty()) << "a save sends nothing to the unit";
}

// A load is shown at once and arms an apply one tick away with the default step pending. That one
// tick makes the file both the current and the default configuration.
TEST_F(DefaultAndFiles, LoadMakesTheFileTheUnitsCurrentAndDefaultConfiguration) {
    for (const uint8_t model : {uint8_t{0x82}, uint8_t{0x78}}) {
        SCOPED_TRACE(int(model));
        WriteBytes(app / "logos" / "kq.dg1", Pattern(10));
        Connect(model);
        ConfigRecord wanted = sim::FactoryRecord(model);
        wanted.frequencyKHz = 666000;
        wanted.serviceName = u"From file";
        Bytes block(kConfigBlockSize);
        block.resize(EncodeConfigBlock(wanted, model, block).value());
        const fs::path file = app / (model == 0x82 ? "f.kq350sd" : "f.kqc");
        WriteBytes(file, block);

        dialogs.answers = {file};
        Click(1073);
        EXPECT_EQ(LastStatus(), "Loaded: " + QString::fromStdString(file.filename().string()));
        EXPECT_EQ(Edit(1007)->text(), "666000") << "the page shows the file at once";
        EXPECT_EQ(session->ApplyCountdown(), 1);
        EXPECT_EQ(session->DefaultPending(), true);
        Ticks(1);
        EXPECT_EQ(Decoded(unit->Configuration()).serviceName, u"From file");
        EXPECT_EQ(Decoded(unit->DefaultConfiguration()).frequencyKHz, 666000);
        if (model == 0x82) {
            // kq.dg1 is the only file in logos/, and it is the one that ends up on the card.
            EXPECT_EQ(unit->fileSystem.cardFiles["/logo.dg1"], Pattern(10));
        }
        link.ClosePort();
        line.Unplug(1);
    }
}

// A file larger than 4096 bytes is a read error with the 440 Hz beep. A file that is read but does
// not decode for the unit's model, or holds a value the page refuses, is a configuration error
// with a long 880 Hz beep.
TEST_F(DefaultAndFiles, FilesThatAreNotAConfigurationArmNothing) {
    const struct {
        const char* name;
        uint8_t model;
        Bytes content;
        QString message;
        std::pair<int, int> beep;
    } cases[] = {
        {"over 4096 bytes", 0x82, Pattern(4097), "Config. read error: bad.kq350sd", {440, 250}},
        {"0x78 without the magic",
         0x78,
         Bytes(60, 'x'),
         "Configuration Error: bad.kqc",
         {880, 1000}},
        {"0x82 too short", 0x82, Bytes(79, 0x00), "Configuration Error: bad.kq350sd", {880, 1000}},
        {"0x82 block on 0x78",
         0x78,
         sim::FactoryBlock(0x82),
         "Configuration Error: bad.kqc",
         {880, 1000}},
        {"0x78 cut short",
         0x78,
         Prefix(sim::FactoryBlock(0x78), 30),
         "Configuration Error: bad.kqc",
         {880, 1000}},
        {"0x82 value the page refuses",
         0x82,
         WithBitRate20000(0x82),
         "Configuration Error: bad.kq350sd, Video bitrate (Kb/s) is 20000, not between 5000 "
         "and 12000",
         {880, 1000}},
        {"0x78 value the page refuses",
         0x78,
         WithBitRate20000(0x78),
         "Configuration Error: bad.kqc, Video bitrate (Kb/s) is 20000, not between 5000 and "
         "12000",
         {880, 1000}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Connect(c.model);
        // A snapshot to show that a failed load leaves the page's record as it was.
        const ConfigRecord before = page->record;
        const fs::path file = app / (c.model == 0x82 ? "bad.kq350sd" : "bad.kqc");
        WriteBytes(file, c.content);
        beeper.beeps.clear();
        dialogs.answers = {file};
        Click(1073);
        EXPECT_EQ(LastStatus(), c.message);
        // Connect cleared the strip, so exactly one entry means no "Loaded" text followed the
        // error.
        EXPECT_EQ(status.shown.size(), 1u) << "no \"Loaded\" after it";
        EXPECT_EQ(beeper.beeps, (std::vector<std::pair<int, int>>{c.beep}));
        EXPECT_EQ(session->ApplyCountdown(), 0);
        EXPECT_EQ(session->DefaultPending(), false);
        EXPECT_EQ(page->record, before);
        // Two ticks with nothing armed should produce only polls.
        Ticks(2);
        for (const auto& r : unit->Requests()) {
            EXPECT_EQ(r.command, 0x10) << "only polls: nothing is written to the unit";
        }
        link.ClosePort();
        line.Unplug(1);
    }
}

// Two targets that cannot be written: a folder that does not exist, and a name whose extended form
// is a directory that is not empty.
TEST_F(DefaultAndFiles, SaveThatCannotWriteSaysSo) {
    Connect(0x82);
    fs::create_directories(app / "taken.kq350sd" / "inside");  // cannot be replaced
    for (const fs::path& chosen : {app / "missing-folder" / "cfg", app / "taken"}) {
        SCOPED_TRACE(chosen.string());
        beeper.beeps.clear();
        dialogs.answers = {chosen};
        // Answering yes makes the save try to replace the directory, if it gets that far.
        dialogs.confirmations = {true};  // replace "taken.kq350sd", if it can be
        Click(1074);
        EXPECT_TRUE(LastStatus().startsWith("Config. write Error: ")) << LastStatus().toStdString();
        EXPECT_EQ(beeper.beeps, (std::vector<std::pair<int, int>>{{440, 250}}));
    }
    EXPECT_TRUE(fs::is_directory(app / "taken.kq350sd" / "inside"));
    const size_t shown = status.shown.size();
    // No answer means the chooser was cancelled. Neither the save nor the load shows anything.
    dialogs.answers = {};
    Click(1074);  // cancelled: nothing at all
    Click(1073);
    EXPECT_EQ(status.shown.size(), shown);
}

TEST_F(DefaultAndFiles, ARejectedEntryNeverReachesTheUnit) {
    Connect(0x82);
    const auto frequency = unit->Configuration();
    // 900000 is above and 60 is below the 47000 to 862000 range. Three ticks, the edit's apply
    // delay, pass without a single request.
    for (const char* typed : {"900000", "60"}) {
        SCOPED_TRACE(typed);
        dialogs.messages.clear();
        Edit(1007)->setText(typed);
        Ticks(3);
        EXPECT_TRUE(dialogs.messages.empty()) << "no box";
        EXPECT_EQ(status.outcome, "Freq. (kHz) : Enter an integer between 47000 and 862000.");
        EXPECT_TRUE(unit->Requests().empty()) << "no write, no read-back";
        EXPECT_EQ(unit->Configuration(), frequency);
        EXPECT_EQ(Edit(1007)->text(), typed) << "the page keeps what the user typed";
        EXPECT_EQ(session->ApplyCountdown(), 0);
        Ticks(1);
        // One more tick after the failing entry: the session is idle and polls again.
        EXPECT_EQ(unit->Requests().back().command, 0x10) << "idle: polling again";
        unit->ClearRecords();
    }
    // A value in range reaches the unit after the usual three ticks.
    Edit(1007)->setText("602000");
    Ticks(3);
    EXPECT_EQ(Decoded(unit->Configuration()).frequencyKHz, 602000);

    // A typo is not made the default either.
    Edit(1007)->setText("9");
    Click(1071);
    unit->ClearRecords();
    Ticks(1);
    EXPECT_TRUE(unit->Requests().empty());
    EXPECT_EQ(session->DefaultPending(), false);
    EXPECT_TRUE(beeper.beeps.empty());
}

}  // namespace
}  // namespace kq::test
