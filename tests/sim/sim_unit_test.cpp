// The simulated unit's side of the command set: what it keeps, and what it refuses.

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>

#include "FactoryConfig.h"
#include "LinkFixture.h"
#include "UnitState.h"
#include "config/IqTable.h"

namespace kq::test {
namespace {

namespace fs = std::filesystem;
using SimUnitTest = LinkFixture;

// Runs a model 0x82 unit through a shell line, a two-chunk card file write and an image upload,
// then restarts it with 0x20 and counts one restart in restarts.
TEST_F(SimUnitTest, Model82KeepsShellLinesFilesAndImages) {
    sim::SimUnit unit({.model = 0x82});
    Connect(unit);
    EXPECT_TRUE(link.SendShellLine(u"mount /dev/mmcblk0p1 /mnt"));
    ASSERT_TRUE(link.OpenUnitFile(u"/mnt/logo.dg1"));
    // The leading 0x04 of each chunk is not stored: "DG" and then '1',0x02 join into the four
    // bytes checked below. The file is opened under /mnt, where the card was just mounted, and is
    // kept as /logo.dg1 in cardFiles.
    const uint8_t part1[] = {0x04, 'D', 'G'}, part2[] = {0x04, '1', 0x02}, close[] = {0x02};
    EXPECT_TRUE(link.Transact(3, 0xA0, part1, 500));
    EXPECT_TRUE(link.Transact(3, 0xA0, part2, 500));
    EXPECT_TRUE(link.Transact(1, 0xA0, close, 5000));
    EXPECT_EQ(unit.shellLines, std::vector<std::string>{"mount /dev/mmcblk0p1 /mnt"});
    EXPECT_EQ(unit.fileSystem.cardFiles["/logo.dg1"], (Bytes{'D', 'G', '1', 0x02}));

    // For the image, 0xC0 with 0x00 begins, blocks go to byte offsets 0 and 2048, and 0xC0 with
    // 0x02 ends. The committed image is the 2058 bytes in offset order.
    const uint8_t begin[] = {0x00}, end[] = {0x02};
    const Bytes first(2048, 0x11), second(10, 0x22);
    ASSERT_TRUE(link.Transact(1, 0xC0, begin, 1000));
    ASSERT_TRUE(link.WriteImageBlock(0, first.data(), 2048));
    ASSERT_TRUE(link.WriteImageBlock(2048, second.data(), 10));
    EXPECT_TRUE(unit.committedImage.empty()) << "an image takes effect only at the end";
    ASSERT_TRUE(link.Transact(1, 0xC0, end, 50000));
    Bytes image = first;
    image.insert(image.end(), second.begin(), second.end());
    EXPECT_EQ(unit.committedImage, image);
    EXPECT_TRUE(link.Transact(0, 0x20, nullptr, 500));
    EXPECT_EQ(unit.restarts, 1);
}

// For model 0x78, 0xC0 with 0x00 opens a storage block for writing and 0x01 opens one for reading.
// The bytes 0x58,0x02 name block 600 (0x58 + 0x02 × 256), which the checks then inspect.
TEST_F(SimUnitTest, Model78StorageBlocksTakeEffectWhenClosed) {
    sim::SimUnit unit({.model = 0x78});
    Connect(unit);
    const uint8_t openWrite[] = {0x00, 0x58, 0x02}, openRead[] = {0x01, 0x58, 0x02},
                  close[] = {0x02};
    const uint8_t content[] = {1, 2, 3, 4, 5};
    // The factory content is copied so the check after the data write shows the block unchanged
    // until the close.
    const Bytes factory = unit.blocks[600];
    ASSERT_TRUE(link.Transact(3, 0xC0, openWrite, 500));
    ASSERT_TRUE(link.WriteBlockData(5, content));
    EXPECT_EQ(unit.blocks[600], factory);
    ASSERT_TRUE(link.Transact(1, 0xC0, close, 5000));
    EXPECT_EQ(unit.blocks[600], (Bytes{1, 2, 3, 4, 5}));

    uint8_t read[8] = {};
    ASSERT_TRUE(link.Transact(3, 0xC0, openRead, 500));
    ASSERT_TRUE(link.ReadBlockData(3, read, sizeof read));
    EXPECT_EQ(Bytes(read, read + 3), (Bytes{1, 2, 3}));
    // The read asks for 256 bytes, but the block holds 5 and 3 were already read, so the reply
    // carries the remaining 2.
    ASSERT_TRUE(link.ReadBlockData(256, read, sizeof read));
    EXPECT_EQ(link.ReplyLength, 2) << "the rest of the block";
    // 0xD0 restarts a model 0x78 unit, as 0x20 does for model 0x82; the refusal cases below refuse
    // each model the other's code.
    EXPECT_TRUE(link.Transact(0, 0xD0, nullptr, 500));
    EXPECT_EQ(unit.restarts, 1);
}

// Blocks 590, 595 and 600 take a write for good only with the 0xB0 after it: without
// it the unit holds an uncommitted copy until it restarts, and --state never keeps it.
TEST_F(SimUnitTest, Model78DataBlocksWrittenWithoutTheirCommitAreLostAtRestart) {
    const uint8_t close[] = {0x02}, content[] = {7, 7, 7};
    const struct {
        const char* name;
        uint16_t block;
        bool commit;
        bool survives;  // the write is still there after a restart
    } cases[] = {
        {"IQ table, committed", 600, true, true},
        {"IQ table, not committed", 600, false, false},
        {"configuration, not committed", 590, false, false},
        {"default, not committed (none before)", 595, false, false},
        {"firmware module, no commit needed", 768, false, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        sim::SimUnit unit({.model = 0x78});
        Connect(unit);
        // The committed content from before the write is kept. A lost write must give that content
        // back, and a block absent from it, such as 595, must be absent again afterwards.
        const auto before = unit.CommittedBlocks();
        ASSERT_TRUE(link.OpenBlockForWriting(c.block));
        ASSERT_TRUE(link.WriteBlockData(3, content));
        ASSERT_TRUE(link.Transact(1, 0xC0, close, 5000));
        EXPECT_EQ(unit.blocks[c.block], (Bytes{7, 7, 7})) << "read as written until the restart";
        if (c.commit) {
            ASSERT_TRUE(link.Transact(0, 0xB0, nullptr, 500));
        }
        // A write that will not survive is exactly one still marked uncommitted at this point.
        EXPECT_EQ(unit.Uncommitted(c.block), !c.survives);
        // The state folder carries the process id, so test processes running at the same time do
        // not write into one folder.
        const fs::path state =
            fs::temp_directory_path() / ("kqsimstate-" + std::to_string(getpid()));
        fs::create_directories(state);
        std::string error;
        // Saving and loading into a fresh unit checks what --state keeps, and the restart below
        // checks the live unit. The loop after it expects both to hold the same block content.
        ASSERT_TRUE(sim::SaveUnitState(state, unit, error)) << error;
        sim::SimUnit reloaded({.model = 0x78});
        ASSERT_TRUE(sim::LoadUnitState(state, reloaded, error)) << error;
        fs::remove_all(state);
        ASSERT_TRUE(link.Transact(0, 0xD0, nullptr, 500));
        for (const auto* after : {&unit.blocks, &reloaded.blocks}) {
            if (c.survives) {
                EXPECT_EQ(after->at(c.block), (Bytes{7, 7, 7}));
            } else if (before.count(c.block)) {
                EXPECT_EQ(after->at(c.block), before.at(c.block));
            } else {
                EXPECT_EQ(after->count(c.block), 0u);
            }
        }
        // Each case plugs a new unit on port 0, so the port is closed and the line unplugged
        // before the next case connects.
        link.ClosePort();
        line.Unplug(0);
    }
}

// The faults a campaign needs: a single write refused after an open, a request
// acknowledged but not done, one shell line refused, one reply damaged.
TEST_F(SimUnitTest, SingleFaultsStrikeOnlyWhereAsked) {
    // The faults count from 1. refusedWrites {2} strikes the second block write, damagedReplies
    // {7} strikes the seventh reply, and ignored lists command codes that are acknowledged but not
    // carried out.
    sim::SimUnit unit({.model = 0x78});
    unit.faults.refusedWrites = {2};
    unit.faults.ignored = {0xB0};
    unit.faults.damagedReplies = {7};
    Connect(unit);
    const uint8_t close[] = {0x02}, a[] = {1}, b[] = {2}, c[] = {3};
    ASSERT_TRUE(link.OpenBlockForWriting(600));  // reply 1
    EXPECT_TRUE(link.WriteBlockData(1, a));      // write 1
    EXPECT_FALSE(link.WriteBlockData(1, b));     // write 2: refused
    EXPECT_EQ(link.LastStep(), StepOutcome::Refused);
    EXPECT_TRUE(link.WriteBlockData(1, c));  // write 3
    EXPECT_TRUE(link.Transact(1, 0xC0, close, 5000));
    // The block holds 1 and then 3: the refused second write added nothing between them.
    EXPECT_EQ(unit.blocks[600], (Bytes{1, 3})) << "the refused bytes are not in the block";
    EXPECT_TRUE(link.Transact(0, 0xB0, nullptr, 500)) << "acknowledged";
    EXPECT_TRUE(unit.Uncommitted(600)) << "but not done";
    // The open, three writes (the refusal is a reply too), the close and 0xB0 make six replies, so
    // this Identify receives reply 7.
    EXPECT_EQ(link.Identify(), 0) << "reply 7 is damaged";
    EXPECT_EQ(link.LastStep(), StepOutcome::Damaged);
    EXPECT_NE(link.Identify(), 0) << "reply 8 is not";

    sim::SimUnit shell({.model = 0x82});
    // With "mount" refused, the sync line passes and the mount line fails, so the card stays
    // unmounted.
    shell.faults.refusedShell = {"mount"};
    // Ignoring 0x50 makes a configuration write answer as accepted while Configuration() keeps its
    // earlier bytes.
    shell.faults.ignored = {0x50};
    link.ClosePort();
    line.Unplug(0);
    Connect(shell);
    EXPECT_TRUE(link.SendShellLine(u"sync"));
    EXPECT_FALSE(link.SendShellLine(u"mount /dev/mmcblk0p1 /mnt"));
    EXPECT_FALSE(shell.fileSystem.cardMounted);
    const Bytes before = shell.Configuration();
    const uint8_t block[] = {1, 2, 3};
    EXPECT_TRUE(link.Transact(3, 0x50, block, 500));
    EXPECT_EQ(shell.Configuration(), before) << "acknowledged, not kept";
}

// A file written through 0xA0 takes its new content at the close; one left unclosed
// keeps what it held.
TEST_F(SimUnitTest, Model82FileTakesItsContentAtTheClose) {
    // The card file is seeded with {9, 9} so the checks can tell pending chunk content from stored
    // content.
    sim::SimUnit unit({.model = 0x82});
    unit.fileSystem.cardFiles["/logo.dg1"] = {9, 9};
    Connect(unit);
    ASSERT_TRUE(link.SendShellLine(u"mount /dev/mmcblk0p1 /mnt"));
    ASSERT_TRUE(link.OpenUnitFile(u"/mnt/logo.dg1"));
    const uint8_t chunk[] = {0x04, 5, 6}, close[] = {0x02};
    ASSERT_TRUE(link.Transact(3, 0xA0, chunk, 500));
    EXPECT_EQ(unit.fileSystem.cardFiles["/logo.dg1"], (Bytes{9, 9}));
    // A restart with the file still open leaves the old content. The test then mounts the card and
    // opens the file again before repeating the write with a close.
    ASSERT_TRUE(link.Transact(0, 0x20, nullptr, 500));  // restarted before the close
    EXPECT_EQ(unit.fileSystem.cardFiles["/logo.dg1"], (Bytes{9, 9}));
    ASSERT_TRUE(link.SendShellLine(u"mount /dev/mmcblk0p1 /mnt"));
    ASSERT_TRUE(link.OpenUnitFile(u"/mnt/logo.dg1"));
    ASSERT_TRUE(link.Transact(3, 0xA0, chunk, 500));
    ASSERT_TRUE(link.Transact(1, 0xA0, close, 5000));
    EXPECT_EQ(unit.fileSystem.cardFiles["/logo.dg1"], (Bytes{5, 6}));
}

// Block 600 of a new model 0x78 unit must decode as an IQ table with at least 5 rows, frequencies
// from 470 to 862 MHz and both corrections within ±50. DescribeIqTable gives the row count and the
// rows for such a block, "none" for a model 0x82 unit and "not recognised" for undecodable
// content.
TEST_F(SimUnitTest, Model78LeavesTheFactoryWithAnIqTable) {
    sim::SimUnit unit({.model = 0x78});
    const std::optional<IqTable> table = DecodeIqBlock(unit.blocks[600]);
    ASSERT_TRUE(table);
    EXPECT_GE(table->rowCount, 5);
    for (const IqRow& row : table->Rows()) {
        EXPECT_GE(row.frequencyMHz, 470);  // UHF
        EXPECT_LE(row.frequencyMHz, 862);
        EXPECT_LE(std::abs(row.dAmp), 50);  // small corrections
        EXPECT_LE(std::abs(row.dPhi), 50);
    }
    EXPECT_EQ(sim::DescribeIqTable(unit).rfind("8 rows: 474 MHz +12/-3, 522 MHz +9/-1, ", 0), 0u)
        << sim::DescribeIqTable(unit);
    EXPECT_EQ(sim::DescribeIqTable(sim::SimUnit({.model = 0x82})), "none");
    unit.blocks[600] = {'P', 'F', 'Z', 'J', 101};
    EXPECT_EQ(sim::DescribeIqTable(unit), "not recognised");
}

// With block 600 listed as read-only, the open, the data and the close are all answered as
// accepted, yet the block still equals FactoryIqBlock().
TEST_F(SimUnitTest, ReadOnlyBlockAcceptsWritesButKeepsItsContent) {
    sim::SimUnit unit({.model = 0x78});
    unit.faults.readOnlyBlocks = {600};
    Connect(unit);
    const uint8_t openWrite[] = {0x00, 0x58, 0x02}, close[] = {0x02}, content[] = {9, 9};
    EXPECT_TRUE(link.Transact(3, 0xC0, openWrite, 500));
    EXPECT_TRUE(link.WriteBlockData(2, content));
    EXPECT_TRUE(link.Transact(1, 0xC0, close, 5000));
    EXPECT_EQ(unit.blocks[600], sim::FactoryIqBlock());
}

// Each pair is a command the model does not have. The unit answers with kStatusRefused and
// ErrorFlag stays 0, so a refusal is a reply and not a link failure.
TEST_F(SimUnitTest, RefusesWhatTheModelDoesNotSpeak) {
    const struct {
        uint8_t model, command;
    } cases[] = {{0x78, 0x20}, {0x78, 0x50}, {0x78, 0x70}, {0x78, 0x80}, {0x78, 0xA0},
                 {0x82, 0xB0}, {0x82, 0xD0}, {0x82, 0x30}, {0x78, 0x60}};
    for (const auto& c : cases) {
        sim::SimUnit unit({.model = c.model});
        Connect(unit);
        const uint8_t data[] = {0x00};
        EXPECT_FALSE(link.Transact(1, c.command, data, 500)) << std::hex << int(c.command);
        EXPECT_EQ(link.ReplyStatus, kStatusRefused);
        EXPECT_EQ(link.ErrorFlag, 0);
        link.ClosePort();
        line.Unplug(0);
    }
}

// With answerLimit 2, the first two Identify calls are answered, and the third gets silence and
// sets ErrorFlag to 1. Requests() still lists all three.
TEST_F(SimUnitTest, StopsAnsweringAfterItsLimit) {
    sim::SimUnit unit;
    unit.faults.answerLimit = 2;
    Connect(unit);
    EXPECT_NE(link.Identify(), 0);
    EXPECT_NE(link.Identify(), 0);
    EXPECT_EQ(link.Identify(), 0);
    EXPECT_EQ(link.ErrorFlag, 1);
    EXPECT_EQ(unit.Requests().size(), 3u) << "silent requests are still recorded";
}

TEST_F(SimUnitTest, DamagedRepliesFailTheExchange) {
    // With software version 0x73 the true checksum is 0x02, which the line doubles.
    for (const uint8_t software : {uint8_t{21}, uint8_t{0x73}}) {
        // For both software values, a bad checksum makes Identify return 0 and set ErrorFlag.
        sim::SimUnit unit({.model = 0x82, .software = software});
        unit.faults.badChecksum = true;
        Connect(unit);
        EXPECT_EQ(link.Identify(), 0);
        EXPECT_EQ(link.ErrorFlag, 1);
        // ErrorFlag is cleared by hand before the next unit connects, so each pass checks its own
        // failure.
        link.ErrorFlag = 0;
        link.ClosePort();
        line.Unplug(0);
    }
}

// The script's accepted copy makes the default configuration equal the current one, and the card
// copy stores it as /backup.cfg. Its one accepted sync is counted. The refusals include a second
// mount, a wrong device, an unmount before mounting, a remove after unmounting, reboot and a
// target outside the tree.
TEST_F(SimUnitTest, Model82ShellRunsAgainstItsFileSystem) {
    sim::SimUnit unit({.model = 0x82});
    Connect(unit);
    const struct {
        const char16_t* line;
        bool accepted;
    } script[] = {
        {u"cp /KQ350HD/current11.cfg /KQ350HD/default11.cfg", true},
        {u"cp /KQ350HD/none.cfg /KQ350HD/default11.cfg", false},
        {u"umount /mnt", false},  // not mounted yet
        {u"mount /dev/sda1 /mnt", false},
        {u"mount /dev/mmcblk0p1 /mnt", true},
        {u"mount /dev/mmcblk0p1 /mnt", false},
        {u"cp /KQ350HD/default11.cfg /mnt/backup.cfg", true},
        {u"umount /mnt", true},
        {u"rm /mnt/backup.cfg", false},  // on the card, which is gone with the mount
        {u"sync", true},
        {u"reboot", false},
        {u"cp /KQ350HD/default11.cfg ../../escape", false},
    };
    for (const auto& step : script) {
        EXPECT_EQ(link.SendShellLine(step.line), step.accepted)
            << std::string(step.line, step.line + std::char_traits<char16_t>::length(step.line));
    }
    EXPECT_EQ(unit.DefaultConfiguration(), unit.Configuration());
    EXPECT_EQ(unit.fileSystem.cardFiles["/backup.cfg"], unit.Configuration());
    EXPECT_EQ(unit.fileSystem.syncs, 1);
    EXPECT_EQ(link.ErrorFlag, 0) << "refusals are answers";
}

// For each model the restart command is answered, and a 1500 ms boot silence then leaves the next
// Identify without a reply. After the clock advances, Identify returns 21 again.
TEST_F(SimUnitTest, RestartIsAnsweredThenTheUnitIsSilentWhileItBoots) {
    for (const uint8_t model : {uint8_t{0x82}, uint8_t{0x78}}) {
        sim::SimUnit unit({.model = model});
        unit.clock = &clock;
        unit.restartSilenceMs = 1500;
        Connect(unit);
        EXPECT_TRUE(link.Transact(0, model == 0x82 ? 0x20 : 0xD0, nullptr, 500));
        EXPECT_EQ(link.Identify(), 0) << "booting";
        clock.Advance(1000);
        EXPECT_EQ(link.Identify(), 21) << "back 1500 ms after the restart";
        link.ErrorFlag = 0;
        link.ClosePort();
        line.Unplug(0);
    }
}

}  // namespace
}  // namespace kq::test
