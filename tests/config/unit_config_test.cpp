// The configuration exchanges with the unit, byte for byte against the requests the
// simulated unit recorded, and the local files they read and write.

#include <gtest/gtest.h>
#include <unistd.h>

#include <array>
#include <filesystem>
#include <fstream>
#include <set>

#include "FactoryConfig.h"
#include "LinkFixture.h"
#include "config/ConfigCodec.h"
#include "config/LocalFiles.h"
#include "config/UnitConfig.h"

namespace kq::test {
namespace {

namespace fs = std::filesystem;
using sim::SimRequest;

// A scratch folder of the test's own, removed afterwards.
class ScratchFolder {
  public:
    // The folder is named after the process id, so test processes running at once each get their
    // own. Anything left there from an earlier run with the same id is removed first.
    ScratchFolder() : path_(fs::temp_directory_path() / ("kqcfg-" + std::to_string(getpid()))) {
        fs::remove_all(path_);
        fs::create_directories(path_);
    }
    ~ScratchFolder() { fs::remove_all(path_); }
    const fs::path& Path() const { return path_; }
    // Any file of that name is truncated and replaced, and an empty byte list leaves an empty
    // file. The temporary stream is closed at the end of the statement, so the bytes are on disk
    // before the path is returned. A name with a subfolder, such as "logos/chan.dg1", needs that
    // subfolder made beforehand.
    fs::path File(const std::string& name, const Bytes& bytes) const {
        std::ofstream(path_ / name, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()),
                   static_cast<std::streamsize>(bytes.size()));
        return path_ / name;
    }

  private:
    fs::path path_;
};

// Byte i is (i * 7 + 3) mod 256, for example 0 → 3, 1 → 10, 37 → 6. Since 7 is odd, the values
// repeat only every 256 bytes, so a chunk sent from the wrong offset (0 instead of 400, say)
// differs from the expected one.
Bytes Pattern(size_t n) {
    Bytes bytes(n);
    for (size_t i = 0; i < n; ++i) bytes[i] = static_cast<uint8_t>(i * 7 + 3);
    return bytes;
}

// The expected write request is 0xA0, sub-command 0x04, then bytes [from, from + n) of the file.
// Chunk(logo, 800, 100) carries bytes 800 to 899. from + n must not pass the file's end.
SimRequest Chunk(const Bytes& file, size_t from, size_t n) {
    SimRequest r{0xA0, {0x04}};
    r.data.insert(r.data.end(), file.begin() + static_cast<long>(from),
                  file.begin() + static_cast<long>(from + n));
    return r;
}

// Opening takes sub-command 0x00 and the unit's path with a closing NUL. Closing is sub-command
// 0x02 with nothing after it.
const SimRequest kOpenLogo = {
    0xA0, {0x00, '/', 'm', 'n', 't', '/', 'l', 'o', 'g', 'o', '.', 'd', 'g', '1', 0x00}};
const SimRequest kCloseFile = {0xA0, {0x02}};

// A shell line goes as command 0x80 with its text and one closing NUL byte.
SimRequest Shell(const std::string& line) {
    SimRequest r{0x80, Bytes(line.begin(), line.end())};
    r.data.push_back(0x00);
    return r;
}

// Each test gets its own scratch folder, removed when the test ends, next to the link and line
// that LinkFixture provides.
class UnitConfigTest : public LinkFixture {
  protected:
    ScratchFolder scratch;
};

// The cases test the chunk edges. A size of 900 gives 400 + 400 + 100. Exactly 400 gives one chunk
// with no empty one after it. 801 ends with a one-byte chunk, and a single byte goes as one chunk.
TEST_F(UnitConfigTest, LogoGoesInChunksOf400) {
    const struct {
        size_t size;
        std::vector<std::pair<size_t, size_t>> chunks;
    } cases[] = {
        {900, {{0, 400}, {400, 400}, {800, 100}}},
        {400, {{0, 400}}},
        {1, {{0, 1}}},
        {801, {{0, 400}, {400, 400}, {800, 1}}},
    };
    for (const auto& c : cases) {
        sim::SimUnit unit({.model = 0x82});
        Connect(unit);
        const Bytes logo = Pattern(c.size);
        const fs::path local = scratch.File("logo.dg1", logo);
        ASSERT_EQ(UploadLogo(link, local, kUnitLogoPath), LogoOutcome::Sent) << c.size;
        std::vector<SimRequest> expected = {kOpenLogo};
        for (const auto& [from, n] : c.chunks) expected.push_back(Chunk(logo, from, n));
        expected.push_back(kCloseFile);
        EXPECT_EQ(unit.Requests(), expected) << c.size;
        // Besides the requests, the unit's own file system must hold the whole logo after the
        // close.
        EXPECT_EQ(unit.fileSystem.files["/mnt/logo.dg1"], logo);
        link.ClosePort();
        line.Unplug(0);
    }
}

// In each case the upload stops before any request: an empty file, a missing file, a folder at the
// local name, or no local path at all. The logo the unit already held (Pattern(10)) stays as it
// was.
TEST_F(UnitConfigTest, LogoThatCannotGoLeavesTheUnitsLogoAlone) {
    const fs::path empty = scratch.File("empty.dg1", {});
    const fs::path folder = scratch.Path() / "folder.dg1";
    fs::create_directories(folder);
    const struct {
        const char* name;
        std::optional<fs::path> local;
        LogoOutcome outcome;
    } cases[] = {
        {"empty", empty, LogoOutcome::Empty},
        {"missing", scratch.Path() / "none.dg1", LogoOutcome::LocalMissing},
        {"folder", folder, LogoOutcome::LocalMissing},
        {"name refused", std::nullopt, LogoOutcome::NameRefused},
    };
    for (const auto& c : cases) {
        sim::SimUnit unit({.model = 0x82});
        unit.fileSystem.files["/mnt/logo.dg1"] = Pattern(10);
        Connect(unit);
        EXPECT_EQ(UploadLogo(link, c.local, kUnitLogoPath), c.outcome) << c.name;
        EXPECT_EQ(unit.Requests(), std::vector<SimRequest>{}) << c.name;
        EXPECT_EQ(unit.fileSystem.files["/mnt/logo.dg1"], Pattern(10)) << c.name;
        // Every outcome, including the refusals, must have a message to show.
        EXPECT_FALSE(DescribeLogoOutcome(c.outcome, u"x.dg1").empty());
        link.ClosePort();
        line.Unplug(0);
    }
}

// A refused open is the only request sent: there is no chunk and no close after it.
TEST_F(UnitConfigTest, RefusedOpenSendsNothingMoreAndAFailedChunkEndsTheUpload) {
    const Bytes logo = Pattern(900);
    const fs::path local = scratch.File("logo.dg1", logo);
    sim::SimUnit refusing({.model = 0x82});
    refusing.faults.refused = {0xA0};
    Connect(refusing);
    EXPECT_EQ(UploadLogo(link, local, kUnitLogoPath), LogoOutcome::UnitRefusedOpen);
    EXPECT_EQ(refusing.Requests(), std::vector<SimRequest>{kOpenLogo});
    link.ClosePort();
    line.Unplug(0);

    // The second chunk is refused: no chunk after it, and no close, so that the file
    // keeps what it held instead of taking the part that went.
    sim::SimUnit refusingChunks({.model = 0x82});
    refusingChunks.fileSystem.files["/mnt/logo.dg1"] = Pattern(10);
    refusingChunks.faults.refusedWrites = {2};
    Connect(refusingChunks, 1);
    EXPECT_EQ(UploadLogo(link, local, kUnitLogoPath), LogoOutcome::WriteFailed);
    const std::vector<SimRequest> expected = {kOpenLogo, Chunk(logo, 0, 400),
                                              Chunk(logo, 400, 400)};
    EXPECT_EQ(refusingChunks.Requests(), expected);
    // Because no close was sent, the unit's file still holds its old ten bytes and not the first
    // 800 bytes.
    EXPECT_EQ(refusingChunks.fileSystem.files["/mnt/logo.dg1"], Pattern(10));
    link.ClosePort();
    line.Unplug(1);

    sim::SimUnit silent({.model = 0x82});
    // The unit answers only its first two requests. The second chunk is still sent but gets no
    // reply, and nothing follows it.
    silent.faults.answerLimit = 2;  // the open and the first chunk
    Connect(silent);
    EXPECT_EQ(UploadLogo(link, local, kUnitLogoPath), LogoOutcome::UnitSilent);
    const std::vector<SimRequest> untilSilence = {kOpenLogo, Chunk(logo, 0, 400),
                                                  Chunk(logo, 400, 400)};
    EXPECT_EQ(silent.Requests(), untilSilence)
        << "a unit that stopped answering is sent nothing more";
}

// A plain name, including a non-ASCII name with a space, is joined as app/logos/name. An empty
// name, a dot name, any slash or backslash, an absolute path, a UNC path or a drive prefix gives
// nullopt.
TEST_F(UnitConfigTest, OnlyPlainFileNamesReachTheLogosFolder) {
    const fs::path app = "/work/app";
    EXPECT_EQ(LocalLogoPath(app, u"kq.dg1"), app / "logos" / "kq.dg1");
    EXPECT_EQ(LocalLogoPath(app, u"caf\u00e9 logo.dg1"),
              app / "logos" / fs::path(std::u16string(u"caf\u00e9 logo.dg1")));
    for (const std::u16string name :
         {u"", u".", u"..", u"../kq.dg1", u"sub/kq.dg1", u"sub\\kq.dg1", u"/etc/passwd",
          u"\\\\server\\share\\kq.dg1", u"C:kq.dg1", u"C:\\kq.dg1"}) {
        EXPECT_EQ(LocalLogoPath(app, name), std::nullopt) << fs::path(name).string();
    }
}

// The default step runs in this order: copy current to default, mount the card, upload the logo
// (450 = 400 + 50), unmount, sync, and finally 0x20 with no data. The recorded restart count of 1
// follows from that last request.
TEST_F(UnitConfigTest, Model82DefaultStepSendsItsLinesInOrder) {
    sim::SimUnit unit({.model = 0x82});
    Connect(unit);
    fs::create_directories(scratch.Path() / "logos");
    const Bytes logo = Pattern(450);
    scratch.File("logos/chan.dg1", logo);
    const auto report = MakeCurrentConfigDefault82(link, scratch.Path(), u"chan.dg1");
    EXPECT_EQ(report.logo, LogoOutcome::Sent);
    const std::vector<SimRequest> expected = {
        Shell("cp /KQ350HD/current11.cfg /KQ350HD/default11.cfg"),
        Shell("mount /dev/mmcblk0p1 /mnt"),
        kOpenLogo,
        Chunk(logo, 0, 400),
        Chunk(logo, 400, 50),
        kCloseFile,
        Shell("umount /mnt"),
        Shell("sync"),
        {0x20, {}},
    };
    EXPECT_EQ(unit.Requests(), expected);
    // After the copy, the default configuration equals the current one.
    EXPECT_EQ(unit.DefaultConfiguration(), unit.Configuration());
    // The card is mounted at /mnt, so /mnt/logo.dg1 lands at /logo.dg1 on the card, and the card
    // is unmounted again afterwards.
    EXPECT_EQ(unit.fileSystem.cardFiles["/logo.dg1"], logo);
    EXPECT_FALSE(unit.fileSystem.cardMounted);
    EXPECT_EQ(unit.restarts, 1);
}

// writeRequests gives the write sequence: open for writing (0x00, low, 0x02), the block after
// sub-command 0x04, close 0x02, and commit 0xB0. In the checks below, low 0x4E pairs with block
// 590 and 0x53 with block 595, since 0x024E is 590 and 0x0253 is 595.
TEST_F(UnitConfigTest, Model78WritesCurrentAndDefaultBlocks) {
    sim::SimUnit unit({.model = 0x78});
    Connect(unit);
    const Bytes block = sim::FactoryBlock(0x78);
    Bytes write = {0x04};
    write.insert(write.end(), block.begin(), block.end());
    const auto writeRequests = [&](uint8_t low) {
        return std::vector<SimRequest>{
            {0xC0, {0x00, low, 0x02}}, {0xC0, write}, {0xC0, {0x02}}, {0xB0, {}}};
    };
    // The link's model is set to 0x78 before the writes.
    link.ModelCode = 0x78;
    const CurrentWriteReport current = WriteCurrentConfig(link, block);
    EXPECT_EQ(current.blockOutcome, BlockWriteOutcome::Committed);
    EXPECT_EQ(unit.Requests(), writeRequests(0x4E));
    EXPECT_EQ(unit.blocks[590], block);
    // The records are cleared so that the next comparison sees only the requests of the default
    // write.
    unit.ClearRecords();
    const Default78Report byDefault = MakeDefault78(link, block);
    EXPECT_TRUE(byDefault.Done());
    std::vector<SimRequest> expected = writeRequests(0x53);
    // Block 595 is read back to see that the unit keeps it.
    expected.insert(expected.end(),
                    {{0xC0, {0x01, 0x53, 0x02}}, {0xC0, {0x03, 0x00, 0x01}}, {0xC0, {0x02}}});
    EXPECT_EQ(unit.Requests(), expected);
    EXPECT_EQ(unit.blocks[595], block);
    EXPECT_FALSE(unit.Uncommitted(590) || unit.Uncommitted(595));
    unit.ClearRecords();
    // The current block, 590 (low 0x4E), is read and compared with what was written.
    const ConfigReadResult read = ReadUnitConfigBlock(link);
    ASSERT_EQ(read.outcome, ConfigReadOutcome::Read);
    EXPECT_EQ(read.block, block);
    // Read twice, each read closing its access.
    const std::vector<SimRequest> readSequence = {
        {0xC0, {0x01, 0x4E, 0x02}}, {0xC0, {0x03, 0x00, 0x01}}, {0xC0, {0x02}},
        {0xC0, {0x01, 0x4E, 0x02}}, {0xC0, {0x03, 0x00, 0x01}}, {0xC0, {0x02}}};
    EXPECT_EQ(unit.Requests(), readSequence);
}

// A reply can be damaged so that its checksum still holds: a flipped length byte that
// shortens it, or the same bit flipped in two bytes. Such a block is never taken.
TEST_F(UnitConfigTest, ABlockIsTakenOnlyWhenCompleteAndReadAlikeTwice) {
    struct Case {
        const char* name;
        uint8_t model;
        std::set<int> damagedReads;  // which block replies (from 1) are damaged
        bool shorten;                // damaged by cutting the block, else by two flips
        ConfigReadOutcome outcome;
    };
    const std::vector<Case> cases = {
        {"0x82, the first reply cut short", 0x82, {1}, true, ConfigReadOutcome::Read},
        {"0x78, the first reply cut short", 0x78, {1}, true, ConfigReadOutcome::Read},
        {"0x82, two bits of the first reply", 0x82, {1}, false, ConfigReadOutcome::Read},
        {"0x78, two bits of the second reply", 0x78, {2}, false, ConfigReadOutcome::Read},
        {"0x82, every reply cut short", 0x82, {1, 2, 3}, true, ConfigReadOutcome::Incomplete},
        {"0x78, two bits of the first and third", 0x78, {1, 3}, false, ConfigReadOutcome::Read},
        {"0x78, two bits of every other reply",
         0x78,
         {1, 3, 5},
         false,
         ConfigReadOutcome::Unsteady},
        {"0x82, one reply cut short, then good ones", 0x82, {2}, true, ConfigReadOutcome::Read},
        {"0x82, two replies cut short in a row", 0x82, {2, 3}, true, ConfigReadOutcome::Incomplete},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        sim::SimUnit unit({.model = c.model});
        const Bytes block = unit.Configuration();
        // Only replies longer than 20 bytes count as block replies. The short replies to opens and
        // closes pass through untouched and are not counted.
        int blockReplies = 0;
        line.Plug(1, [&](std::span<const uint8_t> sent) {
            Bytes reply = unit.Receive(sent);
            const bool isBlock = reply.size() > 20;
            // Because of short-circuit evaluation, ++blockReplies runs only for block replies.
            // damagedReads therefore numbers block replies and not all replies.
            if (!isBlock || !c.damagedReads.count(++blockReplies)) {
                return reply;
            }
            // The damaged data is always made from the same block, so every damaged reply in a
            // case is identical. With {1, 3}, replies 1 and 3 match but are not next to each
            // other. With {1, 3, 5}, good and damaged replies alternate and no two in a row ever
            // agree.
            Bytes data = block;
            if (c.shorten) {
                // Cutting the block in half leaves data that frames and checks correctly but is
                // not a complete layout.
                data.resize(data.size() / 2);
            } else {
                // Both bytes are flipped in the same bit (0x10), so the XOR checksum the frame
                // carries still matches.
                data[10] ^= 0x10;  // 0x10 apart in two bytes: the XOR still holds
                data[30] ^= 0x10;
            }
            // The buffer is sized at twice kLinkBufferSize so the encoded frame fits. EncodeFrame
            // returns the length it used, and the resize trims to that length.
            Bytes framed(2 * kLinkBufferSize);
            framed.resize(EncodeFrame(0xF0, data, framed));
            return framed;
        });
        link.PortHandle = line.Open(1);
        link.ModelCode = c.model;
        const ConfigReadResult read = ReadUnitConfigBlock(link);
        EXPECT_EQ(read.outcome, c.outcome);
        // For any outcome other than Read, the returned block must be empty and never a partly
        // trusted one.
        EXPECT_EQ(read.block, c.outcome == ConfigReadOutcome::Read ? block : Bytes{});
        link.ClosePort();
        line.Unplug(1);
    }
}

// Every prefix of a factory block, from 0 bytes up to one byte short, is incomplete for both
// models.
TEST(ConfigBlockComplete, EveryFieldOfTheLayoutMustBeThere) {
    for (const uint8_t model : {uint8_t{0x82}, uint8_t{0x78}}) {
        const Bytes block = sim::FactoryBlock(model);
        EXPECT_TRUE(ConfigBlockComplete(block, model));
        // Cut anywhere, a block is no longer complete, except model 0x78's optional
        // tail when its length field is cut down with it.
        for (size_t n = 0; n < block.size(); ++n) {
            EXPECT_FALSE(ConfigBlockComplete({block.data(), n}, model)) << int(model) << " " << n;
        }
    }
    // Six bytes are dropped so the block ends after saturation. The test then writes the new size
    // into byte 5 and zero into byte 6, and with that the shorter block counts as complete.
    Bytes shortTail = sim::FactoryBlock(0x78);
    shortTail.resize(shortTail.size() - 6);  // ends after saturation
    shortTail[5] = static_cast<uint8_t>(shortTail.size());
    shortTail[6] = 0;
    EXPECT_TRUE(ConfigBlockComplete(shortTail, 0x78));
    Bytes notPfzj = sim::FactoryBlock(0x78);
    // Changing the first byte of the PFZJ signature makes an otherwise whole block incomplete.
    notPfzj[0] = 'X';
    EXPECT_FALSE(ConfigBlockComplete(notPfzj, 0x78));
    // A complete 0x82 block is not a complete 0x78 block.
    EXPECT_FALSE(ConfigBlockComplete(sim::FactoryBlock(0x82), 0x78));
}

// The ending is compared without regard to case: "cfg.KQC" keeps its name. A different ending is
// kept and the new one added after it. A dot in a folder name, as in /my.kqc/cfg, does not count.
TEST(LocalFiles, ExtensionIsAppendedUnlessThePathEndsWithIt) {
    const struct {
        const char* chosen;
        const char* ext;
        const char* path;
    } cases[] = {
        {"cfg", ".kqc", "cfg.kqc"},
        {"cfg.KQC", ".kqc", "cfg.KQC"},
        {"cfg.txt", ".kq350sd", "cfg.txt.kq350sd"},
        {"cfg.Kq350SD", ".kq350sd", "cfg.Kq350SD"},
        {"cfg.kqc", ".kq350sd", "cfg.kqc.kq350sd"},
        {"/my.files/cfg", ".kqc", "/my.files/cfg.kqc"},
        {"/my.files/cfg.kqc", ".kqc", "/my.files/cfg.kqc"},
        {"/my.kqc/cfg", ".kqc", "/my.kqc/cfg.kqc"},
        {"cal", ".iqc", "cal.iqc"},
        {"cal.IQC", ".iqc", "cal.IQC"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(WithExtension(c.chosen, c.ext), fs::path(c.path)) << c.chosen;
    }
}

// A file of exactly the limit (4096) is read whole. At 4097 bytes it is TooLarge with no bytes
// kept, and a missing file is CannotOpen.
TEST(LocalFiles, ReadingStopsAtTheLimit) {
    ScratchFolder scratch;
    const Bytes full = Pattern(4096);
    EXPECT_EQ(ReadWholeFile(scratch.File("full", full), 4096).bytes, full);
    const auto over = ReadWholeFile(scratch.File("over", Pattern(4097)), 4096);
    EXPECT_EQ(over.status, FileReadStatus::TooLarge);
    EXPECT_TRUE(over.bytes.empty());
    EXPECT_EQ(ReadWholeFile(scratch.Path() / "none", 4096).status, FileReadStatus::CannotOpen);
}

// First, a good write fully replaces the earlier three bytes.
TEST(LocalFiles, AFailedWriteLeavesTheOldFileWhole) {
    ScratchFolder scratch;
    const fs::path target = scratch.File("cfg.kqc", {1, 2, 3});
    ASSERT_TRUE(WriteFileAtomically(target, Pattern(100)).ok);
    EXPECT_EQ(ReadWholeFile(target, 4096).bytes, Pattern(100));

    // The rename cannot replace a folder: the new bytes are written, then dropped.
    const fs::path folder = scratch.Path() / "taken.kqc";
    fs::create_directories(folder / "inside");
    // A folder at the target name, even one that is not empty, refuses the save and gives a
    // message.
    const FileWriteResult failed = WriteFileAtomically(folder, Pattern(10));
    EXPECT_FALSE(failed.ok);
    EXPECT_FALSE(failed.error.empty());
    // A missing parent folder also fails.
    EXPECT_FALSE(WriteFileAtomically(scratch.Path() / "missing" / "cfg.kqc", Pattern(10)).ok);
    // Only cfg.kqc and taken.kqc remain in the scratch folder, so neither failure left a temporary
    // file.
    size_t entries = 0;
    for ([[maybe_unused]] const auto& e : fs::directory_iterator(scratch.Path())) ++entries;
    EXPECT_EQ(entries, 2u) << "no temporary file is left behind";
}

}  // namespace
}  // namespace kq::test
