// Arbitrary bytes as an ".iqc" file and as the unit's block 600. A table that decodes
// holds at most 100 rows, encodes to exactly the bytes it came from (up to its last
// row), and decodes again to itself; the block's header and rows decoded apart agree
// with the whole block decoded at once.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <span>
#include <vector>

#include "config/IqTable.h"

namespace {

void Require(bool condition) {
    if (!condition) {
        std::abort();
    }
}

// encoded must be the start of input, and decode back to table.
template <typename Decode>
void CheckRoundTrip(const kq::IqTable& table, std::span<const uint8_t> input,
                    const std::vector<uint8_t>& encoded, std::size_t header, Decode decode) {
    Require(table.rowCount >= 0 && table.rowCount <= kq::kIqMaxRows);
    Require(encoded.size() == header + table.Rows().size() * kq::kIqRowSize);
    Require(encoded.size() <= input.size());
    Require(std::equal(encoded.begin(), encoded.end(), input.begin()));
    const std::optional<kq::IqTable> again = decode(encoded);
    Require(again.has_value() && *again == table);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::span<const uint8_t> input(data, size);

    if (const std::optional<kq::IqTable> file = kq::DecodeIqFile(input)) {
        CheckRoundTrip(*file, input, kq::EncodeIqFile(*file), 1,
                       [](std::span<const uint8_t> b) { return kq::DecodeIqFile(b); });
    }

    const std::optional<kq::IqTable> block = kq::DecodeIqBlock(input);
    if (block) {
        CheckRoundTrip(*block, input, kq::EncodeIqBlock(*block), kq::kIqHeaderSize,
                       [](std::span<const uint8_t> b) { return kq::DecodeIqBlock(b); });
    }
    // The unit's table arrives as a header read and a row read.
    const std::optional<int32_t> count = kq::DecodeIqHeader(input);
    const std::optional<kq::IqTable> rows =
        count ? kq::DecodeIqRows(input.subspan(kq::kIqHeaderSize), *count) : std::nullopt;
    Require(rows.has_value() == block.has_value());
    Require(!rows || *rows == *block);
    return 0;
}
