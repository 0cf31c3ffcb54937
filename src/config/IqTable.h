#pragma once
// The IQ calibration table of model-0x78 units: per output frequency, an amplitude
// and a phase correction. The same 6-byte row travels in the unit's storage block
// and in ".iqc" files.
//
// Row (little-endian): frequency in MHz (16 bits), dAmp + 10000 and dPhi + 10000
// (16 bits each). Encoding keeps the low 16 bits, so values outside -10000..55535
// wrap, as the unit has always seen them.
// Block: "PFZJ", the row count (1 byte), the rows. File: the row count, the rows.
//
// Decoding never reads or keeps more than kIqMaxRows rows: data announcing more, or
// holding fewer bytes than it announces, is rejected whole.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace kq {

constexpr int kIqMaxRows = 100;
constexpr std::size_t kIqRowSize = 6;
constexpr int32_t kIqBias = 10000;
// The corrections a row holds without wrapping: what the editor of a cell takes.
constexpr int32_t kIqCorrectionMin = -kIqBias;
constexpr int32_t kIqCorrectionMax = 0xFFFF - kIqBias;  // 55535
inline constexpr std::array<uint8_t, 4> kIqMagic = {'P', 'F', 'Z', 'J'};
constexpr std::size_t kIqHeaderSize = kIqMagic.size() + 1;
constexpr std::size_t kIqBlockMaxSize = kIqHeaderSize + kIqMaxRows * kIqRowSize;  // 605
constexpr std::size_t kIqFileMaxSize = 1 + kIqMaxRows * kIqRowSize;               // 601

struct IqRow {
    int32_t frequencyMHz = 0;  // column "Freq."
    int32_t dAmp = 0;          // amplitude correction
    int32_t dPhi = 0;          // phase correction
    bool operator==(const IqRow&) const = default;
};

struct IqTable {
    int32_t rowCount = 0;  // 0 to kIqMaxRows; only these rows are shown, saved or sent
    std::array<IqRow, kIqMaxRows> rows{};

    // The valid rows; a rowCount outside 0..kIqMaxRows is taken as its nearest bound.
    // Not of a temporary table, whose rows would be gone before the span is used.
    std::span<const IqRow> Rows() const&;
    std::span<const IqRow> Rows() const&& = delete;
    // Equal when the valid rows are; what lies beyond rowCount does not count.
    bool operator==(const IqTable& other) const;
};

void EncodeIqRow(const IqRow& row, std::span<uint8_t, kIqRowSize> out);
IqRow DecodeIqRow(std::span<const uint8_t, kIqRowSize> in);

// "PFZJ", the count, the rows: 5 + 6 x rowCount bytes.
std::vector<uint8_t> EncodeIqBlock(const IqTable& table);
// The count, the rows: 1 + 6 x rowCount bytes.
std::vector<uint8_t> EncodeIqFile(const IqTable& table);

// The row count a block header announces: std::nullopt when header is shorter than
// 5 bytes, does not begin with "PFZJ", or announces more than kIqMaxRows rows.
std::optional<int32_t> DecodeIqHeader(std::span<const uint8_t> header);
// count rows from the start of bytes; std::nullopt when count lies outside
// 0..kIqMaxRows or bytes hold fewer than 6 x count. Bytes after the rows are ignored.
std::optional<IqTable> DecodeIqRows(std::span<const uint8_t> bytes, int32_t count);
// A whole block (header and rows), as the unit keeps it.
std::optional<IqTable> DecodeIqBlock(std::span<const uint8_t> block);
// A whole ".iqc" file; an empty file is no table.
std::optional<IqTable> DecodeIqFile(std::span<const uint8_t> file);

}  // namespace kq
