/*
 * Drives the open, write, close and commit requests of one block write over a CXmit link,
 * recording each in a FlowReport. The first three run in a loop of at most two attempts: a Damaged
 * reply on the first attempt restarts from the open, and any other failure ends the write with
 * that step's outcome. The commit follows only after all three were accepted, and is repeated once
 * after a Damaged reply. DescribeBlockWrite turns the outcome into a sentence, taking the failing
 * step's outcome from FirstFailureOutcome.
 */
#include "config/DataBlockWrite.h"

namespace kq {
namespace {

constexpr uint8_t kCommitBlock = 0xB0;
constexpr int kCommitTimeoutMs = 500;

bool Damaged(const CXmit& link) {
    return link.LastStep() == StepOutcome::Damaged;
}

// Why nothing more may be sent after a failed step of the write.
bool Silent(const CXmit& link) {
    // After either of these the link has stopped answering, so even the releasing close is
    // skipped.
    return link.LastStep() == StepOutcome::Unanswered || link.LastStep() == StepOutcome::NotSent;
}

}  // namespace

BlockWriteOutcome WriteDataBlock(CXmit& link, uint16_t number, std::span<const uint8_t> block,
                                 FlowReport& report) {
    const std::string name = "block " + std::to_string(number);
    const std::string open = "open " + name + " for writing", write = "write " + name,
                      close = "close " + name, commit = "commit " + name + " (0xB0)";
    for (int attempt = 0;; ++attempt) {
        const bool last = attempt == 1;
        // Steps of the second attempt go through Retake instead of Take, so the report counts them
        // as repeats of the same named step.
        const auto take = [&](const std::string& what, bool accepted) {
            return attempt == 0 ? report.Take(link, what, accepted)
                                : report.Retake(link, what, accepted);
        };
        if (!take(open, link.OpenBlockForWriting(number))) {
            if (Damaged(link) && !last) {
                continue;
            }
            return BlockWriteOutcome::NotOpened;
        }
        if (!take(write, link.WriteBlockData(static_cast<uint16_t>(block.size()), block.data()))) {
            if (Damaged(link) && !last) {
                continue;  // the open starts the block afresh
            }
            // The close's result is recorded but not acted on: the outcome stays WriteFailed
            // either way.
            if (!Silent(link)) {
                take(close, link.CloseBlock());  // releases the block; no commit follows
            }
            return BlockWriteOutcome::WriteFailed;
        }
        if (!take(close, link.CloseBlock())) {
            if (Damaged(link) && !last) {
                continue;
            }
            return BlockWriteOutcome::CloseFailed;
        }
        break;
    }
    if (report.Take(link, commit, link.Transact(0, kCommitBlock, nullptr, kCommitTimeoutMs))) {
        return BlockWriteOutcome::Committed;
    }
    // Retake runs only after a Damaged reply, since && stops at a false first operand; any other
    // commit failure is final.
    if (Damaged(link) &&
        report.Retake(link, commit, link.Transact(0, kCommitBlock, nullptr, kCommitTimeoutMs))) {
        return BlockWriteOutcome::Committed;
    }
    return BlockWriteOutcome::CommitFailed;
}

std::string DescribeBlockWrite(BlockWriteOutcome outcome, uint16_t number, StepOutcome failure) {
    const std::string name = "block " + std::to_string(number);
    // A Damaged failure reads "twice" because it ends the write only on the second attempt;
    // NotSent, and any outcome not named here, reads "was not sent".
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
            // Only a refused commit is known not to have happened; a damaged or unanswered one may
            // have been carried out by the unit.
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
    // A null FirstFailure means every recorded step was accepted.
    return failed == nullptr ? StepOutcome::Accepted : failed->outcome;
}

}  // namespace kq
