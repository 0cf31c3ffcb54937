#include "config/DataBlockWrite.h"

#include "config/Repeats.h"

namespace kq {
namespace {

constexpr uint8_t kCommitBlock = 0xB0;
constexpr int kCommitTimeoutMs = 500;

}  // namespace

BlockWriteOutcome WriteDataBlock(CXmit& link, uint16_t number, std::span<const uint8_t> block,
                                 FlowReport& report) {
    const std::string name = "block " + std::to_string(number);
    const std::string open = "open " + name + " for writing", write = "write " + name,
                      close = "close " + name, commit = "commit " + name + " (0xB0)";
    for (int attempt = 0;; ++attempt) {
        const SequenceRun run(link, report, attempt);
        if (!run.Take(open, link.OpenBlockForWriting(number))) {
            if (run.StartAgain()) {
                continue;
            }
            return BlockWriteOutcome::NotOpened;
        }
        if (!run.Take(write,
                      link.WriteBlockData(static_cast<uint16_t>(block.size()), block.data()))) {
            if (run.StartAgain()) {
                continue;  // the open starts the block afresh
            }
            if (!UnitSilent(link)) {
                run.Take(close, link.CloseBlock());  // releases the block; no commit follows
            }
            return BlockWriteOutcome::WriteFailed;
        }
        if (!run.Take(close, link.CloseBlock())) {
            if (run.StartAgain()) {
                continue;
            }
            return BlockWriteOutcome::CloseFailed;
        }
        break;
    }
    const bool committed = TakeRepeating(link, report, commit, [&link] {
        return link.Transact(0, kCommitBlock, nullptr, kCommitTimeoutMs);
    });
    return committed ? BlockWriteOutcome::Committed : BlockWriteOutcome::CommitFailed;
}

std::string DescribeBlockWrite(BlockWriteOutcome outcome, uint16_t number, StepOutcome failure) {
    const std::string name = "block " + std::to_string(number);
    const std::string how = failure == StepOutcome::Refused      ? "was refused"
                            : failure == StepOutcome::Damaged    ? "came back damaged twice"
                            : failure == StepOutcome::Unanswered ? "got no answer"
                                                                 : "was not sent";
    const std::string restart =
        " (nothing was committed: the unit brings back what the block held when it restarts)";
    switch (outcome) {
        case BlockWriteOutcome::Committed:
            return {};
        case BlockWriteOutcome::NotOpened:
            return name + " is as it was: its opening for writing " + how;
        case BlockWriteOutcome::WriteFailed:
            return name + " may be empty on the unit: its write " + how +
                   " after the block was opened" + restart;
        case BlockWriteOutcome::CloseFailed:
            return name + " may hold the new content only in part: its close " + how + restart;
        case BlockWriteOutcome::CommitFailed:
            return failure == StepOutcome::Refused
                       ? name +
                             " holds the new content only until the unit restarts: its "
                             "commit (0xB0) was refused"
                       : name +
                             " holds the new content, but whether the unit committed it is "
                             "not known: its commit (0xB0) " +
                             how;
    }
    return {};
}

StepOutcome FirstFailureOutcome(const FlowReport& report) {
    const FlowStep* failed = report.FirstFailure();
    return failed == nullptr ? StepOutcome::Accepted : failed->outcome;
}

}  // namespace kq
