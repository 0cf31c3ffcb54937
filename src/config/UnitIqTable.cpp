#include "config/UnitIqTable.h"

#include <optional>
#include <vector>

#include "config/UnitConfig.h"

namespace kq {
namespace {

constexpr uint8_t kAfterBlockWrite = 0xB0;
constexpr uint8_t kMinimumHardware = 3;

// The next count bytes of the open block; std::nullopt when the read failed or
// brought fewer bytes than asked for.
std::optional<std::vector<uint8_t>> ReadExactly(CXmit& link, uint16_t count) {
    std::vector<uint8_t> bytes(count);
    if (!link.ReadBlockData(count, bytes.data(), bytes.size()) || link.ReplyLength < count) {
        return std::nullopt;
    }
    return bytes;
}

IqReadOutcome ReadOpenBlock(CXmit& link, IqTable& table) {
    const auto header = ReadExactly(link, static_cast<uint16_t>(kIqHeaderSize));
    const std::optional<int32_t> count = header ? DecodeIqHeader(*header) : std::nullopt;
    if (!count) {
        return IqReadOutcome::NoTable;
    }
    // At most 600 bytes: the header check keeps the count within the table.
    const auto rows = ReadExactly(link, static_cast<uint16_t>(*count * kIqRowSize));
    const std::optional<IqTable> decoded = rows ? DecodeIqRows(*rows, *count) : std::nullopt;
    if (!decoded) {
        return IqReadOutcome::RowsFailed;
    }
    table = *decoded;
    return IqReadOutcome::Read;
}

}  // namespace

bool UnitKeepsIqTable(const CXmit& link) {
    return link.ModelCode == kModel78 && link.HardwareVersion >= kMinimumHardware;
}

IqReadResult ReadUnitIqTable(CXmit& link) {
    IqReadResult result;
    if (!link.OpenBlockForReading(kIqTableBlock)) {
        return result;  // nothing is open, so nothing is closed
    }
    result.outcome = ReadOpenBlock(link, result.table);
    link.CloseBlock();
    return result;
}

bool WriteUnitIqTable(CXmit& link, const IqTable& table) {
    const std::vector<uint8_t> block = EncodeIqBlock(table);
    bool accepted = link.OpenBlockForWriting(kIqTableBlock);
    accepted &= link.WriteBlockData(static_cast<uint16_t>(block.size()), block.data());
    accepted &= link.CloseBlock();
    accepted &= link.Transact(0, kAfterBlockWrite, nullptr, 500);
    return accepted;
}

std::string DescribeIqReadOutcome(IqReadOutcome outcome) {
    switch (outcome) {
        case IqReadOutcome::OpenRefused:
            return "block 600 did not open for reading";
        case IqReadOutcome::NoTable:
            return "block 600 holds no IQ calibration table (no PFZJ header of at most 100 rows)";
        case IqReadOutcome::RowsFailed:
            return "the rows of block 600 could not be read whole";
        case IqReadOutcome::Read:
            return {};
    }
    return {};
}

}  // namespace kq
