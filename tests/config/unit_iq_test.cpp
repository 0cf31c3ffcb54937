// Reading and writing the IQ calibration table on a simulated model-0x78 unit,
// request by request, and how each failure of the read leaves the table.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "LinkFixture.h"
#include "config/UnitIqTable.h"

namespace kq::test {
namespace {

using Requests = std::vector<sim::SimRequest>;

IqTable ThreeRows() {
    IqTable table;
    table.rowCount = 3;
    table.rows[0] = {474, 12, -3};
    table.rows[1] = {570, 6, 2};
    table.rows[2] = {858, -9, 11};
    return table;
}

Bytes Concat(Bytes a, const Bytes& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

const sim::SimRequest kOpenRead{0xC0, {0x01, 0x58, 0x02}};
const sim::SimRequest kReadHeader{0xC0, {0x03, 0x05, 0x00}};
const sim::SimRequest kClose{0xC0, {0x02}};

class UnitIqTest : public LinkFixture {
  protected:
    void SetUp() override { Connect(unit); }
    sim::SimUnit unit{{.model = 0x78}};
};

TEST_F(UnitIqTest, ReadOpensReadsHeaderThenRowsAndCloses) {
    unit.blocks[600] = EncodeIqBlock(ThreeRows());
    const IqReadResult result = ReadUnitIqTable(link);
    EXPECT_EQ(result.outcome, IqReadOutcome::Read);
    EXPECT_EQ(result.table, ThreeRows());
    const Requests expected = {kOpenRead, kReadHeader, {0xC0, {0x03, 18, 0x00}}, kClose};
    EXPECT_EQ(unit.Requests(), expected);
}

TEST_F(UnitIqTest, ReadOfAnEmptyTableAsksForNoRows) {
    unit.blocks[600] = {'P', 'F', 'Z', 'J', 0x00};
    const IqReadResult result = ReadUnitIqTable(link);
    EXPECT_EQ(result.outcome, IqReadOutcome::Read);
    EXPECT_EQ(result.table.rowCount, 0);
    const Requests expected = {kOpenRead, kReadHeader, {0xC0, {0x03, 0x00, 0x00}}, kClose};
    EXPECT_EQ(unit.Requests(), expected);
}

TEST_F(UnitIqTest, ReadFailuresLeaveNoTable) {
    const Bytes threeRows = EncodeIqBlock(ThreeRows());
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
        {"the header read gets no answer",
         threeRows,
         1,
         IqReadOutcome::NoTable,
         {kOpenRead, kReadHeader, kClose}},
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
         IqReadOutcome::RowsFailed,
         {kOpenRead, kReadHeader, {0xC0, {0x03, 18, 0x00}}, kClose}},
        {"fewer row bytes than announced",
         Bytes(threeRows.begin(), threeRows.end() - 1),
         -1,
         IqReadOutcome::RowsFailed,
         {kOpenRead, kReadHeader, {0xC0, {0x03, 18, 0x00}}, kClose}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        sim::SimUnit u({.model = 0x78});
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
        link.ErrorFlag = 0;
        link.ClosePort();
        line.Unplug(0);
    }
}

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
        EXPECT_TRUE(WriteUnitIqTable(link, c.table));
        const Bytes block = EncodeIqBlock(c.table);
        const Requests expected = {
            {0xC0, {0x00, 0x58, 0x02}}, {0xC0, Concat({0x04}, block)}, kClose, {0xB0, {}}};
        EXPECT_EQ(unit.Requests(), expected);
        EXPECT_EQ(unit.Requests()[1].data.size(), c.writeSize);
        EXPECT_EQ(unit.blocks[600], block);
        EXPECT_EQ(ReadUnitIqTable(link).table, c.table);
    }
}

TEST_F(UnitIqTest, EmptyTableTravelsAsPfzjAndZero) {
    WriteUnitIqTable(link, IqTable{});
    ASSERT_EQ(unit.Requests().size(), 4u);
    EXPECT_EQ(unit.Requests()[1], (sim::SimRequest{0xC0, {0x04, 0x50, 0x46, 0x5A, 0x4A, 0x00}}));
}

TEST_F(UnitIqTest, WriteSendsEveryRequestEvenWhenRefused) {
    const Bytes before = unit.blocks[600];
    unit.faults.refused = {0xC0};
    EXPECT_FALSE(WriteUnitIqTable(link, ThreeRows()));
    ASSERT_EQ(unit.Requests().size(), 4u);
    EXPECT_EQ(unit.Requests()[3], (sim::SimRequest{0xB0, {}}));
    EXPECT_EQ(unit.blocks[600], before);
    EXPECT_EQ(link.ErrorFlag, 0) << "a refusal does not drop the link";
}

TEST_F(UnitIqTest, OnlyModel78FromHardware3KeepsATable) {
    struct Case {
        uint8_t model, hardware;
        bool keeps;
    };
    for (const Case& c : {Case{0x78, 3, true}, Case{0x78, 9, true}, Case{0x78, 2, false},
                          Case{0x82, 3, false}, Case{0x78, 0, false}}) {
        link.ModelCode = c.model;
        link.HardwareVersion = c.hardware;
        EXPECT_EQ(UnitKeepsIqTable(link), c.keeps) << int{c.model} << " H" << int{c.hardware};
    }
}

}  // namespace
}  // namespace kq::test
