#pragma once
// Writing a configuration to the unit, reading it back, and making it the unit's
// default only when it reads back as written: the one flow behind the window's edits,
// LOAD and "Set as Def. Param", `kqctl config load` and `config default`, and `kqctl
// provision`. It returns what happened at each step and what the unit may now hold;
// it shows and prints nothing.
//
// RunConfigApply, in order, as one sequence on the link (once a request goes
// unanswered nothing more is sent, and the result says where):
//  1. Check: every coded field of the record must be one of the values of its list on
//     the unit's model (FirstCodedFieldProblem). Otherwise nothing is sent: Rejected.
//     Ranges and lengths are the caller's to check (the page checks what is typed,
//     kqctl checks files with FirstFieldProblem); the encoder corrects the frequency,
//     the PIDs and the video bit rate, and `expected` shows the corrected values.
//  2. Encode for the unit's model. `expected` is what the unit must read back: the
//     record as encoded and decoded again (on model 0x78 the frequency in 125 kHz
//     steps, the version in 5 bits).
//  3. (skipWhatIsHeld) Read the current configuration; when it reads as `expected`,
//     nothing is written: CurrentOutcome::Held.
//  4. Write it as the current configuration (WriteCurrentConfig: 0x50 on model 0x82,
//     block 590 with its commit on model 0x78).
//  5. Read it back, unless the unit stopped answering, and compare it with
//     `expected` field by field. A write the unit took that reads back otherwise (it
//     may have dropped it on the way) is written once more, and read back again.
//  6. (makeDefault) Only when the current configuration reads back as written (or was
//     held): model 0x82 runs MakeCurrentConfigDefault82 (copy, mount, logo, unmount,
//     sync, restart); model 0x78 writes block 595, reads it back, then reads the
//     current configuration again. Otherwise the default is left alone:
//     DefaultOutcome::Skipped.
// A damaged reply is repeated once where repeating cannot make the unit hold anything
// twice: 0x50, a block write from its open, a read from its start, the copy to
// default, the sync, the commit (FlowStep::attempts counts them).
//
// Thread: the caller's; the link must be the caller's alone for the whole call, which
// lasts up to a few tens of seconds on a silent or slow unit.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "config/ConfigChecks.h"
#include "config/ConfigFields.h"
#include "config/ConfigRecord.h"
#include "config/UnitConfig.h"
#include "link/CXmit.h"
#include "link/FlowReport.h"

namespace kq {

struct ConfigApplyRequest {
    // What the unit is to hold. Its logoName is the logo of the default step (model
    // 0x82), taken from appFolder/logos/.
    ConfigRecord record;
    // Then make it the unit's default configuration.
    bool makeDefault = false;
    // Read the unit first and write nothing it already holds: the current
    // configuration when it reads as `expected`, and on model 0x78 the default when
    // block 595 holds the same block. The default of model 0x82 cannot be read: with
    // the current configuration held its default step is left out
    // (DefaultOutcome::LeftUnread) unless defaultEvenWhenHeld is set.
    bool skipWhatIsHeld = false;
    bool defaultEvenWhenHeld = false;
    // Model 0x78: first send the close of the block access that the unit expects after
    // a configuration block was decoded (a file's, as LOAD decodes one). It belongs to
    // the sequence: a unit that does not answer it is sent nothing more.
    bool endBlockAccessFirst = false;
    // Where logos/ lies (model 0x82's default step).
    std::filesystem::path appFolder;
};

enum class CurrentOutcome {
    Rejected,     // a coded field is outside its list, or the block does not fit: nothing sent
    Held,         // the unit already held it (skipWhatIsHeld): nothing written
    Written,      // written, and it reads back as written
    Differs,      // taken, but it reads back otherwise (`differing`)
    NotReadBack,  // taken, but its read-back failed (`readBack`): not known to hold
    NotWritten,   // a step of the write was not accepted (`currentSteps`, `currentBlock`)
};

enum class DefaultOutcome {
    NotAsked,
    Skipped,     // not run: the current configuration is not as written; default as it was
    Held,        // model 0x78, skipWhatIsHeld: block 595 already held it; nothing written
    LeftUnread,  // model 0x82, skipWhatIsHeld, current held: the default (unreadable) left alone
    Made,        // the default is the configuration (0x82: copied; 0x78: 595 reads back so)
    NotMade,     // the step failed before the default changed: the default is as it was
    Differs,     // model 0x78: block 595 reads back otherwise
    Unknown,     // the step failed where the default may or may not have changed
};

struct ConfigApplyResult {
    uint8_t model = 0;
    // Why nothing was sent (CurrentOutcome::Rejected).
    std::optional<FieldProblem> rejected;
    // What the unit must read back: the record as encoded (with the encoder's
    // corrections) and decoded again. Callers compare with it, never with the request.
    ConfigRecord expected;
    std::vector<uint8_t> block;  // the configuration block, as written or as it would be
    // The fields of the request that the block carries otherwise: the encoder's
    // corrections, and on model 0x78 the rounding of the frequency and the version.
    std::vector<ConfigField> corrected;

    CurrentOutcome current = CurrentOutcome::Rejected;
    // The requests of the current configuration's write (and the close asked for by
    // endBlockAccessFirst when it went unanswered); the reads are not listed here.
    FlowReport currentSteps;
    // skipWhatIsHeld: how the first read of the current configuration went.
    std::optional<ConfigReadOutcome> firstRead;
    // How the write of the block ended (model 0x82: Committed when 0x50 was taken).
    BlockWriteOutcome currentBlock = BlockWriteOutcome::NotOpened;
    // The last read of the current configuration: its outcome, and the record it read
    // (std::nullopt unless Read). On model 0x78 with makeDefault this is the read after
    // the default step.
    ConfigReadOutcome readBack = ConfigReadOutcome::Unanswered;
    std::optional<ConfigRecord> unitRecord;
    std::vector<uint8_t> unitBlock;  // the block that read, as the unit sent it; else empty
    // The fields of `expected` that the read-back after the write shows otherwise.
    std::vector<ConfigField> differing;

    DefaultOutcome defaultOutcome = DefaultOutcome::NotAsked;
    FlowReport defaultSteps;  // model 0x82's lines, logo and restart; 0x78's 595 requests
    LogoOutcome logo = LogoOutcome::NotTried;          // model 0x82
    RestartOutcome restart = RestartOutcome::NotSent;  // model 0x82
    std::optional<BlockWriteOutcome> defaultBlock;     // model 0x78, when written

    // What the unit may now hold, one sentence each, for the user: its current
    // configuration, then (when asked) its default, its logo and what is left undone.
    std::vector<std::string> unitHolds;
    // A request went unanswered: the unit stopped answering (or went away), and what
    // followed it was not sent.
    bool unitLost = false;

    // The current configuration holds (Written or Held) and, when asked, so does the
    // default: on model 0x82 with the logo on the card and the restart taken; and the
    // unit answered to the end.
    bool Done() const;
    bool LostTheUnit() const { return unitLost; }
};

ConfigApplyResult RunConfigApply(CXmit& link, const ConfigApplyRequest& request);

// Why the current configuration does not hold as asked, for the user, naming the
// step or the fields and what the unit holds: "configuration write (0x50): refused
// by the unit; the unit's configuration is as it was". Empty for Written and Held.
std::string DescribeCurrentProblem(const ConfigApplyResult& result);

// Why the default does not hold as asked: "not made the unit's default: the
// configuration reads back otherwise; the unit's default is as it was", "made the
// unit's default, but: umount /mnt ...: refused by the unit; ...". Empty when it holds
// (Made with everything after it taken, Held) or was not asked for.
std::string DescribeDefaultProblem(const ConfigApplyResult& result);

// "bandwidth: written 2 (8 Mhz), the unit has 1 (7 Mhz)", one per differing field,
// with the page's words for the values.
std::vector<std::string> DescribeDifferences(const ConfigApplyResult& result);

}  // namespace kq
