/*
 * Converts IQ tables between in-memory rows and the byte layouts of the unit's storage block and
 * of ".iqc" files. Encoders write only the rows Rows() exposes, passing each through EncodeIqRow.
 * Decoders first check the magic header or the leading count byte, then hand the remaining bytes
 * to DecodeIqRows. DecodeIqRows checks the count and the length before it decodes any row. A table
 * survives a round trip when its corrections lie in the unwrapped range.
 */
#include "config/IqTable.h"

#include <algorithm>


namespace kq {
namespace {

void PutLe16(uint8_t* out, uint32_t bits) {
    out[0] = static_cast<uint8_t>(bits & 0xFF);
    out[1] = static_cast<uint8_t>((bits >> 8) & 0xFF);
}

int32_t Le16(const uint8_t* in) {
    return in[0] | (in[1] << 8);
}

// Clamping keeps a corrupted rowCount from letting the span run past the array: -3 gives 0 and 250
// gives 100.
std::size_t ValidCount(int32_t rowCount) {
    return static_cast<std::size_t>(std::clamp(rowCount, 0, kIqMaxRows));
}

void AppendRows(const IqTable& table, std::vector<uint8_t>& out) {
    for (const IqRow& row : table.Rows()) {
        std::array<uint8_t, kIqRowSize> bytes{};
        EncodeIqRow(row, bytes);
        out.insert(out.end(), bytes.begin(), bytes.end());
    }
}

}  // namespace

std::span<const IqRow> IqTable::Rows() const& {
    return std::span<const IqRow>(rows).first(ValidCount(rowCount));
}

bool IqTable::operator==(const IqTable& other) const {
    return std::ranges::equal(Rows(), other.Rows());
}

void EncodeIqRow(const IqRow& row, std::span<uint8_t, kIqRowSize> out) {
    // Unsigned arithmetic: the sum wraps instead of overflowing, then its low 16 bits go.
    constexpr auto kBias = static_cast<uint32_t>(kIqBias);
    PutLe16(&out[0], static_cast<uint32_t>(row.frequencyMHz));
    // Example: a dAmp of 60000 becomes 70000, keeps 4464 and decodes as -5536.
    PutLe16(&out[2], static_cast<uint32_t>(row.dAmp) + kBias);
    PutLe16(&out[4], static_cast<uint32_t>(row.dPhi) + kBias);
}

IqRow DecodeIqRow(std::span<const uint8_t, kIqRowSize> in) {
    return {Le16(&in[0]), Le16(&in[2]) - kIqBias, Le16(&in[4]) - kIqBias};
}

std::vector<uint8_t> EncodeIqBlock(const IqTable& table) {
    std::vector<uint8_t> block(kIqMagic.begin(), kIqMagic.end());
    block.reserve(kIqHeaderSize + table.Rows().size() * kIqRowSize);
    // The count fits one byte because Rows() never yields more than kIqMaxRows (100).
    block.push_back(static_cast<uint8_t>(table.Rows().size()));
    AppendRows(table, block);
    return block;
}

std::vector<uint8_t> EncodeIqFile(const IqTable& table) {
    std::vector<uint8_t> file;
    file.reserve(1 + table.Rows().size() * kIqRowSize);
    file.push_back(static_cast<uint8_t>(table.Rows().size()));
    AppendRows(table, file);
    return file;
}

std::optional<int32_t> DecodeIqHeader(std::span<const uint8_t> header) {
    if (header.size() < kIqHeaderSize ||
        !std::equal(kIqMagic.begin(), kIqMagic.end(), header.begin())) {
        return std::nullopt;
    }
    // A single byte is 0..255 and never negative, so only the upper bound needs checking.
    const int32_t count = header[kIqMagic.size()];
    if (count > kIqMaxRows) {
        return std::nullopt;
    }
    return count;
}

std::optional<IqTable> DecodeIqRows(std::span<const uint8_t> bytes, int32_t count) {
    if (count < 0 || count > kIqMaxRows ||
        bytes.size() < static_cast<std::size_t>(count) * kIqRowSize) {
        return std::nullopt;
    }
    IqTable table;
    table.rowCount = count;
    for (std::size_t i = 0; i < static_cast<std::size_t>(count); ++i) {
        // The length check above ensures every 6-byte subspan lies inside bytes.
        table.rows[i] = DecodeIqRow(bytes.subspan(i * kIqRowSize).first<kIqRowSize>());
    }
    return table;
}

std::optional<IqTable> DecodeIqBlock(std::span<const uint8_t> block) {
    const std::optional<int32_t> count = DecodeIqHeader(block);
    if (!count) {
        return std::nullopt;
    }
    return DecodeIqRows(block.subspan(kIqHeaderSize), *count);
}

std::optional<IqTable> DecodeIqFile(std::span<const uint8_t> file) {
    if (file.empty()) {
        return std::nullopt;
    }
    // The first byte (0..255) is the count, and DecodeIqRows rejects anything above kIqMaxRows.
    return DecodeIqRows(file.subspan(1), file[0]);
}

}  // namespace kq
