// Reading and writing the IQ calibration table on a simulated model-0x78 unit,
// request by request, and how each failure of the read leaves the table.

#include <gtest/gtest.h>

#include <functional>
#include <set>
#include <string>
#include <vector>

#include "LinkFixture.h"
#include "config/UnitIqTable.h"

namespace kq::test {
namespace {

using Requests = std::vector<sim::SimRequest>;

// Three rows of three values each. rowCount says how many of the rows entries are used.
IqTable ThreeRows() {
    IqTable table;
    table.rowCount = 3;
    table.rows[0] = {474, 12, -3};
    table.rows[1] = {570, 6, 2};
    table.rows[2] = {858, -9, 11};
    return table;
}

// a is taken by value, so the caller's bytes are untouched and the joined copy is returned.
Bytes Concat(Bytes a, const Bytes& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// A read opens with sub-command 0x01, asks with 0x03 for 5 header bytes (0x05 0x00: PFZJ and a row
// count), and closes with 0x02.
const sim::SimRequest kOpenRead{0xC0, {0x01, 0x58, 0x02}};
const sim::SimRequest kReadHeader{0xC0, {0x03, 0x05, 0x00}};
const sim::SimRequest kClose{0xC0, {0x02}};

class UnitIqTest : public LinkFixture {
  protected:
    void SetUp() override { Connect(unit); }
    sim::SimUnit unit{{.model = 0x78}};
};

// A whole read goes through open, header, rows and close twice, and the table is taken when the
// two results agree.
Requests Twice(const Requests& once) {
    Requests both = once;
    both.insert(both.end(), once.begin(), once.end());
    return both;
}

TEST_F(UnitIqTest, ReadOpensReadsHeaderThenRowsAndClosesTwice) {
    unit.blocks[600] = EncodeIqBlock(ThreeRows());
    const IqReadResult result = ReadUnitIqTable(link);
    EXPECT_EQ(result.outcome, IqReadOutcome::Read);
    EXPECT_EQ(result.table, ThreeRows());
    // The row read asks for 18 bytes, which is 3 rows of 6 bytes each.
    EXPECT_EQ(unit.Requests(), Twice({kOpenRead, kReadHeader, {0xC0, {0x03, 18, 0x00}}, kClose}));
}

// With a row count of 0, the row read is still sent, asking for 0 bytes.
TEST_F(UnitIqTest, ReadOfAnEmptyTableAsksForNoRows) {
    unit.blocks[600] = {'P', 'F', 'Z', 'J', 0x00};
    const IqReadResult result = ReadUnitIqTable(link);
    EXPECT_EQ(result.outcome, IqReadOutcome::Read);
    EXPECT_EQ(result.table.rowCount, 0);
    EXPECT_EQ(unit.Requests(), Twice({kOpenRead, kReadHeader, {0xC0, {0x03, 0x00, 0x00}}, kClose}));
}

// A reply damaged so that its checksum still holds (the same bit flipped in two of
// its bytes) brings a wrong table once: it is not taken unless a read confirms it.
TEST_F(UnitIqTest, ATableIsTakenOnlyWhenTwoReadsInARowAgree) {
    unit.blocks[600] = EncodeIqBlock(ThreeRows());
    int replies = 0;
    // Every reply is counted, short ones included. Reply 1 answers the open, reply 2 the header
    // and reply 3 the rows.
    line.Plug(1, [&](std::span<const uint8_t> sent) {
        Bytes reply = unit.Receive(sent);
        // The third reply is the first row read: flip bit 0 of two row bytes.
        if (++replies == 3 && reply.size() > 8) {
            // Bit 0 is flipped in two row bytes, so the checksum still holds but the first read
            // decodes a wrong table.
            reply[4] ^= 0x01;
            reply[6] ^= 0x01;
        }
        return reply;
    });
    link.PortHandle = line.Open(1);
    const IqReadResult result = ReadUnitIqTable(link);
    EXPECT_EQ(result.outcome, IqReadOutcome::Read);
    EXPECT_EQ(result.table, ThreeRows());
    // The first read (damaged) and the second (good) disagree, and the third agrees with the
    // second: 3 reads × 4 requests = 12.
    EXPECT_EQ(unit.Requests().size(), 12u) << "a third read settled the disagreement";
}

TEST_F(UnitIqTest, ReadFailuresLeaveNoTable) {
    const Bytes threeRows = EncodeIqBlock(ThreeRows());
    // The header announces 101 rows, one over the limit, with 606 filler bytes behind it. The
    // table is refused from its header, and only the close follows.
    Bytes announces101 = {'P', 'F', 'Z', 'J', 101};
    announces101.resize(5 + 101 * 6, 0x27);
    struct Case {
        const char* name;
        std::optional<Bytes> block;  // none: the unit has no block 600
        int answerLimit;             // -1: the unit answers everything
        IqReadOutcome outcome;
        Requests requests;
    };
    const std::vector<Case> cases = {
        {"the open is refused: nothing is closed",
         std::nullopt,
         -1,
         IqReadOutcome::OpenRefused,
         {kOpenRead}},
        {"the header read gets no answer: nothing more is sent",
         threeRows,
         1,
         IqReadOutcome::Unanswered,
         {kOpenRead, kReadHeader}},
        {"a header shorter than 5 bytes",
         Bytes{'P', 'F', 'Z', 'J'},
         -1,
         IqReadOutcome::NoTable,
         {kOpenRead, kReadHeader, kClose}},
        {"no PFZJ",
         Concat({'P', 'F', 'Z', 'Q'}, Bytes(threeRows.begin() + 4, threeRows.end())),
         -1,
         IqReadOutcome::NoTable,
         {kOpenRead, kReadHeader, kClose}},
        {"more than 100 rows announced: no row is read",
         announces101,
         -1,
         IqReadOutcome::NoTable,
         {kOpenRead, kReadHeader, kClose}},
        {"the row read gets no answer",
         threeRows,
         2,
         IqReadOutcome::Unanswered,
         {kOpenRead, kReadHeader, {0xC0, {0x03, 18, 0x00}}}},
        {"the open gets no answer", threeRows, 0, IqReadOutcome::Unanswered, {kOpenRead}},
        {"fewer row bytes than announced",
         Bytes(threeRows.begin(), threeRows.end() - 1),
         -1,
         IqReadOutcome::RowsFailed,
         {kOpenRead, kReadHeader, {0xC0, {0x03, 18, 0x00}}, kClose}},
    };
    // In answerLimit, 0 means nothing is answered, 1 means only the open is answered, and 2 adds
    // the header. Every failure must leave rowCount at 0.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        sim::SimUnit u({.model = 0x78});
        // Block 600 is removed first so the "none" case has no block at all. The other cases put
        // in their own bytes.
        u.blocks.erase(600);
        if (c.block) {
            u.blocks[600] = *c.block;
        }
        link.ClosePort();
        line.Unplug(0);
        Connect(u);
        u.faults.answerLimit = c.answerLimit;

        const IqReadResult result = ReadUnitIqTable(link);
        EXPECT_EQ(result.outcome, c.outcome);
        EXPECT_EQ(result.table.rowCount, 0);
        EXPECT_FALSE(DescribeIqReadOutcome(c.outcome).empty());
        EXPECT_EQ(u.Requests(), c.requests);
        // The link's error flag is cleared so one case's failure does not carry into the next.
        link.ErrorFlag = 0;
        link.ClosePort();
        line.Unplug(0);
    }
}

// A damaged reply is told as damage, never as a block without a table, and the read
// starts again from its open.
TEST_F(UnitIqTest, ADamagedReadIsReadAgainAndToldAsDamage) {
    unit.blocks[600] = EncodeIqBlock(ThreeRows());
    // Reply 2 is the first header read. That read is closed and started again from its open, as
    // the first three requests show.
    unit.faults.damagedReplies = {2};  // the first header read
    IqReadResult result = ReadUnitIqTable(link);
    EXPECT_EQ(result.outcome, IqReadOutcome::Read);
    EXPECT_EQ(result.table, ThreeRows());
    EXPECT_EQ(Requests(unit.Requests().begin(), unit.Requests().begin() + 3),
              (Requests{kOpenRead, kReadHeader, kClose}));

    unit.ClearRecords();
    unit.faults.damagedReplies.clear();
    // When every reply fails its checksum, the open is tried four times and the outcome is
    // Damaged, not NoTable.
    unit.faults.badChecksum = true;
    result = ReadUnitIqTable(link);
    EXPECT_EQ(result.outcome, IqReadOutcome::Damaged);
    EXPECT_EQ(DescribeIqReadOutcome(result.outcome),
              "the unit's replies to the read of block 600 came back damaged (noise on the "
              "line?)");
    EXPECT_EQ(unit.Requests().size(), 4u) << "four tries of the open, each damaged";
}

// writeSize is 1 sub-command byte + 5 header bytes + 6 per row: 6 for an empty table, 24 for three
// rows, 606 for a hundred.
TEST_F(UnitIqTest, WriteSendsTheWholeBlockInOneRequest) {
    struct Case {
        const char* name;
        IqTable table;
        size_t writeSize;  // data bytes of the write request, sub-command included
    };
    IqTable full;
    full.rowCount = 100;
    for (size_t i = 0; i < 100; ++i) {
        full.rows[i] = {static_cast<int32_t>(470 + 4 * i), 3, -3};
    }
    const std::vector<Case> cases = {
        {"empty", IqTable{}, 6},
        {"three rows", ThreeRows(), 24},
        {"a hundred rows", full, 606},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        unit.ClearRecords();
        const IqWriteResult result = WriteUnitIqTable(link, c.table);
        EXPECT_TRUE(result.Holds(c.table));
        EXPECT_EQ(DescribeIqWrite(result, c.table), "");
        const Bytes block = EncodeIqBlock(c.table);
        // Open for writing with sub-command 0x00, write with 0x04 and the whole block, close, then
        // commit 0xB0. The fifth request begins the read-back.
        const Requests expected = {
            {0xC0, {0x00, 0x58, 0x02}}, {0xC0, Concat({0x04}, block)}, kClose, {0xB0, {}}};
        ASSERT_GE(unit.Requests().size(), 4u);
        EXPECT_EQ(Requests(unit.Requests().begin(), unit.Requests().begin() + 4), expected);
        EXPECT_EQ(unit.Requests()[4], kOpenRead) << "the table is read back";
        EXPECT_EQ(unit.Requests()[1].data.size(), c.writeSize);
        EXPECT_EQ(unit.blocks[600], block);
    }
}

TEST_F(UnitIqTest, EmptyTableTravelsAsPfzjAndZero) {
    WriteUnitIqTable(link, IqTable{});
    ASSERT_GE(unit.Requests().size(), 4u);
    // An empty table goes as 0x04, the letters PFZJ (0x50 0x46 0x5A 0x4A) and a row count of 0.
    EXPECT_EQ(unit.Requests()[1], (sim::SimRequest{0xC0, {0x04, 0x50, 0x46, 0x5A, 0x4A, 0x00}}));
}

// A block write that did not take is never committed: no 0xB0 after a refused open,
// write or commit, the close only after an accepted open, and after its restart the
// unit holds the table it held. The message says what the unit may hold meanwhile.
TEST_F(UnitIqTest, NothingIsCommittedAfterAWriteThatDidNotTake) {
    const Bytes block = EncodeIqBlock(ThreeRows());
    const sim::SimRequest open{0xC0, {0x00, 0x58, 0x02}}, write{0xC0, Concat({0x04}, block)};
    const struct {
        const char* name;
        std::function<void(sim::SimFaults&)> fault;
        Requests requests;  // up to the read-back
        const char* says;
    } cases[] = {
        {"the write refused after the open",
         [](sim::SimFaults& f) { f.refusedWrites = {1}; },
         {open, write, kClose},
         "write block 600: refused by the unit; block 600 may be empty on the unit: its write "
         "was refused after the block was opened (nothing was committed: the unit brings back "
         "what the block held when it restarts)"},
        {"every storage request refused",
         [](sim::SimFaults& f) { f.refused = {0xC0}; },
         {open},
         "open block 600 for writing: refused by the unit; block 600 is as it was: its opening "
         "for writing was refused"},
        {"the commit refused",
         [](sim::SimFaults& f) { f.refused = {0xB0}; },
         {open, write, kClose, {0xB0, {}}},
         "commit block 600 (0xB0): refused by the unit; block 600 holds the new content only "
         "until the unit restarts: its commit (0xB0) was refused"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        sim::SimUnit u({.model = 0x78});
        const Bytes before = u.blocks[600];
        c.fault(u.faults);
        link.ClosePort();
        line.Unplug(0);
        Connect(u);
        const IqWriteResult result = WriteUnitIqTable(link, ThreeRows());
        EXPECT_FALSE(result.Holds(ThreeRows()));
        ASSERT_GE(u.Requests().size(), c.requests.size());
        EXPECT_EQ(Requests(u.Requests().begin(), u.Requests().begin() + c.requests.size()),
                  c.requests);
        // A 0xB0 may appear only in the case whose expected requests end with the refused commit.
        for (const auto& r : u.Requests()) {
            EXPECT_TRUE(r.command != 0xB0 || c.requests.back().command == 0xB0)
                << "no commit after a step that did not take";
        }
        EXPECT_EQ(DescribeIqWrite(result, ThreeRows()), c.says);
        EXPECT_EQ(link.ErrorFlag, 0) << "a refusal does not drop the link";
        // The restart drops anything not committed, so block 600 is back to "before" in each case.
        u.PowerCycle();
        EXPECT_EQ(u.blocks[600], before) << "the factory table is back after the restart";
    }
}

// One damaged reply in the write is answered by sending again what cannot make the
// block hold anything twice: the write from its open, or the commit.
TEST_F(UnitIqTest, ADamagedReplyRepeatsTheWriteFromItsOpenOnce) {
    // Replies are counted from 1: open 1, write 2, close 3, commit 4.
    const Bytes block = EncodeIqBlock(ThreeRows());
    const sim::SimRequest open{0xC0, {0x00, 0x58, 0x02}}, write{0xC0, Concat({0x04}, block)},
        commit{0xB0, {}};
    const struct {
        const char* name;
        std::set<int> damaged;  // replies, from 1
        Requests requests;      // up to the read-back
        bool holds;
        int openAttempts;
    } cases[] = {
        {"the write's reply", {2}, {open, write, open, write, kClose, commit}, true, 2},
        {"the close's reply", {3}, {open, write, kClose, open, write, kClose, commit}, true, 2},
        {"the commit's reply", {4}, {open, write, kClose, commit, commit}, true, 1},
        {"the write's reply twice", {2, 4}, {open, write, open, write, kClose}, false, 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        sim::SimUnit u({.model = 0x78});
        u.faults.damagedReplies = c.damaged;
        link.ClosePort();
        line.Unplug(0);
        Connect(u);
        const IqWriteResult result = WriteUnitIqTable(link, ThreeRows());
        EXPECT_EQ(result.Holds(ThreeRows()), c.holds) << DescribeIqWrite(result, ThreeRows());
        ASSERT_GE(u.Requests().size(), c.requests.size());
        EXPECT_EQ(Requests(u.Requests().begin(), u.Requests().begin() + c.requests.size()),
                  c.requests);
        // The attempts of the first step, the open, tell whether the write was started over.
        EXPECT_EQ(result.steps.Steps().front().attempts, c.openAttempts);
        u.PowerCycle();
        // After the restart, the block holds the table only if the commit went through.
        EXPECT_EQ(DecodeIqBlock(u.blocks[600]) == ThreeRows(), c.holds);
        // The error flag is cleared so the next case starts from a link without an error.
        link.ErrorFlag = 0;
    }
}

TEST_F(UnitIqTest, AWriteTheUnitDoesNotKeepIsToldByTheReadBack) {
    // The unit accepts every step but keeps block 600 as it was. Only the read-back shows that the
    // write did not take.
    unit.faults.readOnlyBlocks = {600};
    const Bytes before = unit.blocks[600];
    const IqWriteResult result = WriteUnitIqTable(link, ThreeRows());
    EXPECT_TRUE(result.steps.AllAccepted());
    EXPECT_FALSE(result.Holds(ThreeRows()));
    ASSERT_EQ(result.readBack.outcome, IqReadOutcome::Read);
    EXPECT_EQ(EncodeIqBlock(result.readBack.table), before) << "what the unit holds";
    EXPECT_EQ(DescribeIqWrite(result, ThreeRows()),
              "the unit holds another table than the one written");
}

TEST_F(UnitIqTest, AWriteThatMeetsSilenceStopsThere) {
    // Only the open is answered, so the write gets no reply. Two requests are sent in all, with no
    // close and no commit.
    unit.faults.answerLimit = 1;  // the open, then nothing
    const IqWriteResult result = WriteUnitIqTable(link, ThreeRows());
    EXPECT_FALSE(result.Holds(ThreeRows()));
    EXPECT_EQ(unit.Requests().size(), 2u) << "nothing after the unanswered write";
    EXPECT_EQ(DescribeIqWrite(result, ThreeRows()),
              "write block 600: not answered: the unit did not reply; block 600 may be empty on "
              "the unit: its write got no answer after the block was opened (nothing was "
              "committed: the unit brings back what the block held when it restarts)");
}

TEST_F(UnitIqTest, OnlyModel78FromHardware3KeepsATable) {
    struct Case {
        uint8_t model, hardware;
        bool keeps;
    };
    // The cases check the edges: model 0x78 keeps a table at hardware 3 and 9 but not at 2 or 0,
    // and model 0x82 does not keep one even at hardware 3.
    for (const Case& c : {Case{0x78, 3, true}, Case{0x78, 9, true}, Case{0x78, 2, false},
                          Case{0x82, 3, false}, Case{0x78, 0, false}}) {
        link.ModelCode = c.model;
        link.HardwareVersion = c.hardware;
        EXPECT_EQ(UnitKeepsIqTable(link), c.keeps) << int{c.model} << " H" << int{c.hardware};
    }
}

}  // namespace
}  // namespace kq::test
