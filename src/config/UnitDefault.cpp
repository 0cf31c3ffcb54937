/*
 * Reads block 595, where models other than 0x82 keep their default, under one LinkSequence. Each
 * pass opens, reads and closes the block, and only a complete block seen twice in a row is
 * returned. Refusal or silence ends the search at once; a damaged, short or differing read is
 * tried again, up to four passes.
 */
#include "config/UnitDefault.h"

#include <algorithm>

namespace kq {
namespace {

constexpr uint16_t kReadSize = 256;
constexpr int kMaxReads = 4;

}  // namespace

bool UnitDefaultReadable(const CXmit& link) {
    return link.ModelCode != kModel82;
}

ConfigReadResult ReadUnitDefaultBlock(CXmit& link) {
    LinkSequence sequence(link);
    std::optional<std::vector<uint8_t>> previous;
    ConfigReadOutcome problem = ConfigReadOutcome::Unsteady;
    for (int read = 0; read < kMaxReads && !sequence.Lost(); ++read) {
        std::optional<std::vector<uint8_t>> block;
        if (link.OpenBlockForReading(kDefaultConfigBlock) && link.ReadBlockData(kReadSize)) {
            const size_t length = std::min(static_cast<size_t>(link.ReplyLength), kConfigBlockSize);
            block.emplace(link.ReplyData.begin(),
                          link.ReplyData.begin() + static_cast<long>(length));
        }
        // Taken before CloseBlock, so the outcome judged below is the open's or the read's rather
        // than the close's.
        const StepOutcome failure = link.LastStep();
        link.CloseBlock();  // the open block must not stay open
        if (block && ConfigBlockComplete(*block, link.ModelCode)) {
            // Reads A, A return A after two passes; A, B, B return B after three.
            if (previous && *previous == *block) {
                return {ConfigReadOutcome::Read, std::move(*block)};
            }
            previous = std::move(block);
            continue;
        }
        previous.reset();
        if (block) {
            problem = ConfigReadOutcome::Incomplete;
            continue;  // short or noisy: another read may come through
        }
        if (failure != StepOutcome::Damaged) {
            return {failure == StepOutcome::Refused ? ConfigReadOutcome::Refused
                                                    : ConfigReadOutcome::Unanswered,
                    {}};
        }
        problem = ConfigReadOutcome::Damaged;
    }
    // problem holds the last failure seen, so four complete reads that never matched, with no
    // failure before them, give Unsteady.
    return {sequence.Lost() ? ConfigReadOutcome::Unanswered : problem, {}};
}

}  // namespace kq
