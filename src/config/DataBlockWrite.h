#pragma once
// Writing one of the unit's own data blocks on model 0x78 (the configuration 590, the
// default configuration 595, the IQ calibration table 600): open for writing, the
// whole block in one write, close, then 0xB0, which commits it. Until the commit the
// unit holds what was written only as an uncommitted copy, which it drops when it
// restarts; so nothing is committed that was not written whole.

#include <cstdint>
#include <span>
#include <string>

#include "link/CXmit.h"
#include "link/FlowReport.h"

namespace kq {

enum class BlockWriteOutcome {
    Committed,     // every step accepted: the block holds what was written
    NotOpened,     // the open was not accepted: nothing was written, the block is as it was
    WriteFailed,   // the write was not accepted after the open: the block may be empty
                   // (or hold part of it) until the unit restarts; nothing was committed
    CloseFailed,   // the close was not accepted: nothing was committed
    CommitFailed,  // written and closed, but 0xB0 was not accepted: the unit drops the
                   // new content when it restarts (unless the commit went unanswered)
};

// Writes block into storage block number, recording each request in report under the
// names "open block N for writing", "write block N", "close block N" and "commit block
// N (0xB0)".
// - No 0xB0 follows an open, write or close that was not accepted. After an accepted
//   open the close still goes (the unit releases the block with it), unless the unit
//   stopped answering.
// - A damaged reply to the open, the write or the close starts the write again from
//   its open, once; a damaged reply to 0xB0 repeats it, once. Repeating either cannot
//   make the block hold anything twice. FlowStep::attempts counts the repeats.
// - Once a request goes unanswered nothing more is sent (the caller's LinkSequence).
BlockWriteOutcome WriteDataBlock(CXmit& link, uint16_t number, std::span<const uint8_t> block,
                                 FlowReport& report);

// What storage block number may hold after a write that ended with outcome, the
// failing step having met failure: "block 600 may be empty on the unit: its write was
// refused after the block was opened (nothing was committed; the unit brings back
// what the block held when it restarts)". Empty for Committed.
std::string DescribeBlockWrite(BlockWriteOutcome outcome, uint16_t number, StepOutcome failure);

// The outcome of the first step of report that was not accepted (Accepted when none).
StepOutcome FirstFailureOutcome(const FlowReport& report);

}  // namespace kq
