/*
 * Reads and writes the IQ calibration table in block 600. ReadOnce opens the block, reads the
 * header and then the rows through ReadOpenBlock, and closes it. ReadUnitIqTable repeats that
 * until two tables in a row agree. WriteUnitIqTable writes the encoded block through
 * WriteDataBlock, reads it back with ReadUnitIqTable, and writes once more when a committed write
 * reads back wrong.
 */
#include "config/UnitIqTable.h"

#include <optional>
#include <vector>

#include "config/UnitConfig.h"

namespace kq {
namespace {

// Lowest HardwareVersion of model 0x78 that UnitKeepsIqTable counts as keeping a table.
constexpr uint8_t kMinimumHardware = 3;

// The next count bytes of the open block; std::nullopt when the read failed or
// brought fewer bytes than asked for.
std::optional<std::vector<uint8_t>> ReadExactly(CXmit& link, uint16_t count) {
    std::vector<uint8_t> bytes(count);
    // A reply shorter than count is rejected rather than decoded with a zeroed tail.
    if (!link.ReadBlockData(count, bytes.data(), bytes.size()) || link.ReplyLength < count) {
        return std::nullopt;
    }
    return bytes;
}

constexpr int kMaxTableReads = 4;

// Why a read request failed: silence, damage, or otherwise.
IqReadOutcome FailedRead(const CXmit& link, IqReadOutcome otherwise) {
    // Silence and damage are reported as such, whichever request failed; any other failure, such
    // as a refusal, takes the caller's outcome.
    switch (link.LastStep()) {
        case StepOutcome::Unanswered:
            return IqReadOutcome::Unanswered;
        case StepOutcome::Damaged:
            return IqReadOutcome::Damaged;
        default:
            return otherwise;
    }
}

IqReadOutcome ReadOpenBlock(CXmit& link, IqTable& table) {
    const auto header = ReadExactly(link, static_cast<uint16_t>(kIqHeaderSize));
    const std::optional<int32_t> count = header ? DecodeIqHeader(*header) : std::nullopt;
    if (!count) {
        // A header that came through but did not decode is NoTable; only a failed or short read
        // goes through FailedRead.
        return header ? IqReadOutcome::NoTable : FailedRead(link, IqReadOutcome::NoTable);
    }
    // At most 600 bytes: the header check keeps the count within the table.
    const auto rows = ReadExactly(link, static_cast<uint16_t>(*count * kIqRowSize));
    const std::optional<IqTable> decoded = rows ? DecodeIqRows(*rows, *count) : std::nullopt;
    if (!decoded) {
        return rows ? IqReadOutcome::RowsFailed : FailedRead(link, IqReadOutcome::RowsFailed);
    }
    table = *decoded;
    return IqReadOutcome::Read;
}

IqReadResult ReadOnce(CXmit& link) {
    IqReadResult result;
    if (!link.OpenBlockForReading(kIqTableBlock)) {
        // Nothing is open, so nothing is closed.
        result.outcome = FailedRead(link, IqReadOutcome::OpenRefused);
        return result;
    }
    result.outcome = ReadOpenBlock(link, result.table);
    link.CloseBlock();
    return result;
}

}  // namespace

bool UnitKeepsIqTable(const CXmit& link) {
    return link.ModelCode == kModel78 && link.HardwareVersion >= kMinimumHardware;
}

IqReadResult ReadUnitIqTable(CXmit& link) {
    LinkSequence sequence(link);
    std::optional<IqTable> previous;
    IqReadResult result;
    for (int read = 0; read < kMaxTableReads; ++read) {
        result = ReadOnce(link);
        // A damaged pass uses up one of the four but breaks the chain, so the next table needs a
        // match of its own.
        if (result.outcome == IqReadOutcome::Damaged) {
            previous.reset();  // read again from the start
            continue;
        }
        // OpenRefused, NoTable, RowsFailed and Unanswered end the reading at once.
        if (result.outcome != IqReadOutcome::Read) {
            return result;
        }
        if (previous && *previous == result.table) {
            return result;
        }
        previous = result.table;
    }
    // A damaged last pass gives Damaged; otherwise the passes never matched twice in a row, for
    // example A, B, A, B gives Unsteady.
    if (result.outcome == IqReadOutcome::Damaged) {
        return result;
    }
    return {IqReadOutcome::Unsteady, {}};
}

IqWriteResult WriteUnitIqTable(CXmit& link, const IqTable& table) {
    LinkSequence sequence(link);
    IqWriteResult result;
    const std::vector<uint8_t> block = EncodeIqBlock(table);
    // At most two passes: attempt 1 runs only after a committed write read back wrong, and steps
    // gathers the requests of both.
    for (int attempt = 0;; ++attempt) {
        FlowReport steps;
        result.block = WriteDataBlock(link, kIqTableBlock, block, steps);
        result.steps.Merge(steps);
        // Preset so that a write after which the unit stopped answering reports Unanswered rather
        // than an earlier pass's read.
        result.readBack.outcome = IqReadOutcome::Unanswered;
        if (sequence.Lost()) {
            return result;
        }
        result.readBack = ReadUnitIqTable(link);
        // Taken, but read back as another table (or as none): the unit may have dropped
        // the write on the way, and the block goes once more from its open.
        const IqReadOutcome read = result.readBack.outcome;
        // Only a different table, or no table, calls for a rewrite; Damaged, Unsteady or
        // Unanswered read-backs end the write as they are.
        const bool otherwise = (read == IqReadOutcome::Read && !(result.readBack.table == table)) ||
                               read == IqReadOutcome::NoTable || read == IqReadOutcome::RowsFailed;
        if (result.block != BlockWriteOutcome::Committed || !otherwise || attempt == 1 ||
            sequence.Lost()) {
            return result;
        }
    }
}

std::string DescribeIqReadOutcome(IqReadOutcome outcome) {
    switch (outcome) {
        case IqReadOutcome::OpenRefused:
            return "block 600 did not open for reading";
        case IqReadOutcome::NoTable:
            return "block 600 holds no IQ calibration table (no PFZJ header of at most 100 rows)";
        case IqReadOutcome::RowsFailed:
            return "the rows of block 600 could not be read whole";
        case IqReadOutcome::Unanswered:
            return "the unit did not answer";
        case IqReadOutcome::Unsteady:
            return "block 600 read differently each time (noise on the line?)";
        case IqReadOutcome::Damaged:
            return "the unit's replies to the read of block 600 came back damaged (noise on the "
                   "line?)";
        case IqReadOutcome::Read:
            return {};
    }
    return {};
}

std::string DescribeIqWrite(const IqWriteResult& result, const IqTable& written) {
    if (result.Holds(written)) {
        return {};
    }
    // Checked in order: a request that was not accepted, then a read-back that failed, then a
    // table that differs.
    if (!result.steps.AllAccepted()) {
        return result.steps.DescribeFailure() + "; " +
               DescribeBlockWrite(result.block, kIqTableBlock, FirstFailureOutcome(result.steps));
    }
    if (result.readBack.outcome != IqReadOutcome::Read) {
        return "the table could not be read back: " +
               DescribeIqReadOutcome(result.readBack.outcome);
    }
    return "the unit holds another table than the one written";
}

}  // namespace kq
