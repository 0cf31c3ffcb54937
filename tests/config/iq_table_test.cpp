// The IQ calibration table's bytes: rows at the edges of their 16-bit range, the
// unit's block and the ".iqc" file at 0 and 100 rows, data that must be refused,
// the cell editor's number reading and the file name rule.

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "config/DecimalText.h"
#include "config/IqTable.h"
#include "config/LocalFiles.h"

namespace kq {
namespace {

using Bytes = std::vector<uint8_t>;

// Rows fill from index 0 in the order given, with rowCount rising by one for each row.
IqTable TableOf(std::initializer_list<IqRow> rows) {
    IqTable table;
    for (const IqRow& row : rows) {
        table.rows[static_cast<size_t>(table.rowCount++)] = row;
    }
    return table;
}

// Every row differs from the others: row i is {470 + 4i, i − 50, 50 − i}, so row 0 is {470, −50,
// 50} and row 99 is {866, 49, −49}.
IqTable FullTable() {
    IqTable table;
    table.rowCount = kIqMaxRows;
    for (int i = 0; i < kIqMaxRows; ++i) {
        table.rows[static_cast<size_t>(i)] = {470 + 4 * i, i - 50, 50 - i};
    }
    return table;
}

// Each row is six bytes, each field little-endian 16 bits: frequency as its low bits, then each
// value plus 10000. For example −10000+10000 = 0 gives 00 00, 55535+10000 = 65535 gives FF FF,
// −10001 gives FF FF and reads back as 55535, and INT32_MAX's low bits plus 0x2710 give 0F 27,
// which reads back as −1.
TEST(IqRowTest, EncodingAtTheEdgesOfSixteenBits) {
    struct Case {
        const char* name;
        IqRow row;
        Bytes bytes;
        IqRow readBack;
    };
    const std::vector<Case> cases = {
        {"the lowest value travels as 00 00",
         {474, -10000, 0},
         {0xDA, 0x01, 0x00, 0x00, 0x10, 0x27},
         {474, -10000, 0}},
        {"the highest as FF FF",
         {858, 12, 55535},
         {0x5A, 0x03, 0x1C, 0x27, 0xFF, 0xFF},
         {858, 12, 55535}},
        {"one below the lowest wraps to the highest",
         {474, -10001, -3},
         {0xDA, 0x01, 0xFF, 0xFF, 0x0D, 0x27},
         {474, 55535, -3}},
        {"one above the highest wraps to the lowest",
         {474, 55536, 7},
         {0xDA, 0x01, 0x00, 0x00, 0x17, 0x27},
         {474, -10000, 7}},
        {"a frequency keeps its low 16 bits",
         {65536 + 506, 1, -1},
         {0xFA, 0x01, 0x11, 0x27, 0x0F, 0x27},
         {506, 1, -1}},
        {"32-bit extremes wrap without overflow",
         {65535, std::numeric_limits<int32_t>::max(), std::numeric_limits<int32_t>::min()},
         {0xFF, 0xFF, 0x0F, 0x27, 0x10, 0x27},
         {65535, -1, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::array<uint8_t, kIqRowSize> bytes{};
        EncodeIqRow(c.row, bytes);
        EXPECT_EQ(Bytes(bytes.begin(), bytes.end()), c.bytes);
        EXPECT_EQ(DecodeIqRow(bytes), c.readBack);
    }
}

// The file form is a one-byte row count followed by the rows. The block form puts the four magic
// bytes before that count. An empty table is only its header, and it decodes back to zero rows.
TEST(IqTableTest, EmptyTable) {
    const IqTable empty;
    EXPECT_EQ(EncodeIqFile(empty), Bytes{0x00});
    EXPECT_EQ(EncodeIqBlock(empty), (Bytes{'P', 'F', 'Z', 'J', 0x00}));
    ASSERT_TRUE(DecodeIqFile(Bytes{0x00}));
    EXPECT_EQ(DecodeIqFile(Bytes{0x00})->rowCount, 0);
    ASSERT_TRUE(DecodeIqBlock(Bytes{'P', 'F', 'Z', 'J', 0x00}));
    EXPECT_EQ(DecodeIqBlock(Bytes{'P', 'F', 'Z', 'J', 0x00})->rowCount, 0);
}

// 474 is 0x01DA (DA 01), 12+10000 = 0x271C (1C 27) and −3+10000 = 0x270D (0D 27). File and block
// share the same row bytes after their own headers.
TEST(IqTableTest, RowsInOrderAfterTheirHeader) {
    const IqTable table = TableOf({{474, 12, -3}, {506, 9, -1}});
    const Bytes rows = {0xDA, 0x01, 0x1C, 0x27, 0x0D, 0x27, 0xFA, 0x01, 0x19, 0x27, 0x0F, 0x27};
    Bytes file = {0x02};
    file.insert(file.end(), rows.begin(), rows.end());
    Bytes block = {'P', 'F', 'Z', 'J', 0x02};
    block.insert(block.end(), rows.begin(), rows.end());
    EXPECT_EQ(EncodeIqFile(table), file);
    EXPECT_EQ(EncodeIqBlock(table), block);
    EXPECT_EQ(DecodeIqFile(file), table);
    EXPECT_EQ(DecodeIqBlock(block), table);
}

// 100 rows of 6 bytes are 600 bytes, so the file is 601 with its count byte and the block is 605
// with its 4-byte magic. The count sits at index 4 in the block and index 0 in the file.
TEST(IqTableTest, HundredRows) {
    const IqTable full = FullTable();
    const Bytes block = EncodeIqBlock(full);
    const Bytes file = EncodeIqFile(full);
    EXPECT_EQ(block.size(), 605u);
    EXPECT_EQ(file.size(), 601u);
    EXPECT_EQ(block[4], 100);
    EXPECT_EQ(file[0], 100);
    EXPECT_EQ(DecodeIqBlock(block), full);
    EXPECT_EQ(DecodeIqFile(file), full);
}

TEST(IqTableTest, DataThatCannotBeATableIsRefusedWhole) {
    // There are enough bytes for 101 rows, so refusal here rests on the count exceeding 100, not
    // on length.
    const Bytes hundredOne = [] {
        Bytes b(1 + 101 * kIqRowSize, 0x27);
        b[0] = 101;
        return b;
    }();
    Bytes blockOf101 = {'P', 'F', 'Z', 'J'};
    blockOf101.insert(blockOf101.end(), hundredOne.begin(), hundredOne.end());
    // Three rows need 18 bytes after the count, but only 17 follow.
    const Bytes threeRowsShort = {0x03, 0xDA, 0x01, 0x1C, 0x27, 0x0D, 0x27, 0xFA, 0x01,
                                  0x19, 0x27, 0x0F, 0x27, 0x00, 0x00, 0x10, 0x27, 0x10};
    Bytes blockShort = {'P', 'F', 'Z', 'J'};
    blockShort.insert(blockShort.end(), threeRowsShort.begin(), threeRowsShort.end());

    struct Case {
        const char* name;
        Bytes bytes;
        bool isBlock;
    };
    const std::vector<Case> cases = {
        {"an empty file", {}, false},
        {"a file announcing 101 rows", hundredOne, false},
        {"a file one byte short of its rows", threeRowsShort, false},
        {"a file announcing a row it does not hold", {0x01}, false},
        {"a block announcing 101 rows", blockOf101, true},
        {"a block one byte short of its rows", blockShort, true},
        {"a header of four bytes", {'P', 'F', 'Z', 'J'}, true},
        {"another magic", {'P', 'F', 'Z', 'K', 0x00}, true},
        {"an empty block", {}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case must give no table at all, never the rows that did fit.
        EXPECT_FALSE(c.isBlock ? DecodeIqBlock(c.bytes) : DecodeIqFile(c.bytes));
    }
    EXPECT_FALSE(DecodeIqHeader(Bytes{'P', 'F', 'Z', 'J', 101}));
    EXPECT_EQ(DecodeIqHeader(Bytes{'P', 'F', 'Z', 'J', 100}), 100);
    // The row reader refuses a count over 100 even with 606 bytes on hand, and it refuses a
    // negative count.
    EXPECT_FALSE(DecodeIqRows(Bytes(606, 0), 101));
    EXPECT_FALSE(DecodeIqRows(Bytes(6, 0), -1));
}

TEST(IqTableTest, BytesAfterTheRowsAreIgnored) {
    // Count 1 uses the six bytes after it; the two EE bytes left over are not an error.
    const Bytes file = {0x01, 0xDA, 0x01, 0x1C, 0x27, 0x0D, 0x27, 0xEE, 0xEE};
    EXPECT_EQ(DecodeIqFile(file), TableOf({{474, 12, -3}}));
}

TEST(IqTableTest, OnlyTheValidRowsCount) {
    IqTable a = TableOf({{474, 1, 2}});
    IqTable b = a;
    // Row 1 lies past rowCount 1, so it takes no part in equality.
    b.rows[1] = {999, 9, 9};
    EXPECT_EQ(a, b);
    b.rowCount = 2;
    EXPECT_NE(a, b);
    // Rows() clamps rowCount into 0..100, so 1000 yields 100 rows and a 601-byte file, and −5
    // yields none and a block with count 0.
    b.rowCount = 1000;  // never read past the table
    EXPECT_EQ(b.Rows().size(), 100u);
    EXPECT_EQ(EncodeIqFile(b).size(), 601u);
    b.rowCount = -5;
    EXPECT_TRUE(b.Rows().empty());
    EXPECT_EQ(EncodeIqBlock(b), (Bytes{'P', 'F', 'Z', 'J', 0x00}));
}

// A cell holds a number and nothing else: "O5" or "1O" is a slip, not 0 or 1.
TEST(IqTableTest, CellTextIsOneWholeNumber) {
    struct Case {
        const char16_t* text;
        std::optional<int32_t> value;
    };
    // Spaces may surround the number, and one sign must touch the digits. Any other character, an
    // empty text or a lone sign is refused. Values beyond 32 bits clamp to the int32 limits rather
    // than failing.
    const std::vector<Case> cases = {
        {u"abc", std::nullopt},
        {u"  12ab", std::nullopt},
        {u"O5", std::nullopt},
        {u"1O", std::nullopt},
        {u"-7", -7},
        {u" 12 ", 12},
        {u"", std::nullopt},
        {u"+5", 5},
        {u"-", std::nullopt},
        {u" - 3", std::nullopt},
        {u"\t42 7", std::nullopt},
        {u"0x1F", std::nullopt},
        {u"99999999999", std::numeric_limits<int32_t>::max()},
        {u"-99999999999", std::numeric_limits<int32_t>::min()},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ParseWholeDecimal(c.text), c.value) << std::u16string(c.text).size();
    }
}

// The extension is added unless the last path component already ends in it, in any case. A
// directory named my.iqc, a trailing .bak or a name ending in iqc without the dot still gets .iqc.
TEST(IqTableTest, FileNameGetsTheExtensionUnlessItEndsInIt) {
    namespace fs = std::filesystem;
    struct Case {
        fs::path chosen, expected;
    };
    const std::vector<Case> cases = {
        {"config/cal", "config/cal.iqc"},
        {"config/cal.IQC", "config/cal.IQC"},
        {"config/cal.iQc", "config/cal.iQc"},
        {"config/cal.txt", "config/cal.txt.iqc"},
        {"my.files/cal", "my.files/cal.iqc"},
        {"my.iqc/cal", "my.iqc/cal.iqc"},
        {"config/cal.iqc.bak", "config/cal.iqc.bak.iqc"},
        {"config/caliqc", "config/caliqc.iqc"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(WithExtension(c.chosen, ".iqc"), c.expected) << c.chosen;
    }
}

}  // namespace
}  // namespace kq
