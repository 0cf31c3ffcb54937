/*
 * Applies a configuration record to a unit. The record is checked and encoded into a block; a
 * rejected record sends nothing. The block is then decoded again to learn what the unit will
 * really keep. When asked, the current configuration is compared first and left alone if already
 * held; otherwise it is written and read back, with at most one repeat. When requested, it is then
 * made the default, by a path for kModel82 and another for the other models. One LinkSequence
 * watches the run, so later steps are skipped once the unit is lost. All the holds sentences and
 * problem texts are built from the same ConfigApplyResult.
 */
#include "config/ConfigApply.h"

#include <array>
#include <cctype>

#include "config/ConfigCodec.h"
#include "config/Utf8.h"
#include "text/Joined.h"

namespace kq {
namespace {

// Requests that come before the write: a unit that stops answering at one of them is
// sent nothing of the configuration.
constexpr const char* kPreludeClose = "close of the block access";
// CurrentHolds recognises these steps by comparing step text, so the names recorded for the
// prelude must stay equal to these constants.
constexpr const char* kPreludeRead = "read of the current configuration";

// Reads the current configuration into result (readBack, unitRecord); true when read.
bool ReadCurrent(CXmit& link, ConfigApplyResult& result) {
    // unitRecord is cleared first, so a failed read leaves no record from an earlier read;
    // unitBlock keeps whatever bytes came back even then.
    const ConfigReadResult read = ReadUnitConfigBlock(link);
    result.readBack = read.outcome;
    result.unitRecord.reset();
    result.unitBlock = read.block;
    if (read.outcome != ConfigReadOutcome::Read) {
        return false;
    }
    // Decoding over expected means a field the unit's layout lacks always compares equal and never
    // appears as differing.
    ConfigRecord unit = result.expected;  // fields the layout lacks stay as expected
    DecodeConfigBlock(read.block, result.model, unit);
    result.unitRecord = unit;
    return true;
}

void WriteCurrent(CXmit& link, ConfigApplyResult& result, const LinkSequence& sequence) {
    // At most two writes: attempt 0 may continue once, and attempt 1 always returns.
    for (int attempt = 0;; ++attempt) {
        const CurrentWriteReport written = WriteCurrentConfig(link, result.block);
        result.currentSteps.Merge(written.steps);  // the second write as more attempts
        result.currentBlock = written.blockOutcome;
        // Read back also after a failed write: what the unit holds then is told.
        const bool read = !sequence.Lost() && ReadCurrent(link, result);
        // Without a read-back the list is emptied, so no differences from the first attempt are
        // left behind.
        result.differing = read ? DifferingFields(result.expected, *result.unitRecord, result.model)
                                : std::vector<ConfigField>{};
        const bool committed = written.blockOutcome == BlockWriteOutcome::Committed;
        // A write the unit took that reads back otherwise (or as no whole block) may have
        // been dropped on the way: the whole block goes once more, which holds nothing
        // twice.
        const bool otherwise =
            read ? !result.differing.empty() : result.readBack == ConfigReadOutcome::Incomplete;
        // For example: the first write is Committed, the read-back shows one field differing, and
        // the link is alive, so the block is sent again. If it still differs, current becomes
        // Differs.
        if (committed && otherwise && attempt == 0 && !sequence.Lost()) {
            continue;
        }
        if (committed) {
            // A committed write reads back as Written when it matches, Differs when fields differ,
            // and NotReadBack when it could not be read.
            result.current = !read                      ? CurrentOutcome::NotReadBack
                             : result.differing.empty() ? CurrentOutcome::Written
                                                        : CurrentOutcome::Differs;
            return;
        }
        // 0x50 is taken whole or not at all: after replies damaged twice, the read-back
        // tells whether the unit holds the block. A block write's commit cannot be read.
        const bool damaged82 =
            result.model == kModel82 && FirstFailureOutcome(written.steps) == StepOutcome::Damaged;
        // For any other model, or a kModel82 failure other than Damaged, an uncommitted write is
        // NotWritten even when the read-back matches.
        result.current = damaged82 && read && result.differing.empty() ? CurrentOutcome::Written
                                                                       : CurrentOutcome::NotWritten;
        return;
    }
}

void MakeDefault(CXmit& link, const ConfigApplyRequest& request, ConfigApplyResult& result,
                 const LinkSequence& sequence) {
    // For kModel82 the default is made in one call that also handles the logo and the restart.
    if (result.model == kModel82) {
        // When the current configuration was held and skipping was asked, the kModel82 default is
        // left untouched unless defaultEvenWhenHeld is set.
        if (result.current == CurrentOutcome::Held && request.skipWhatIsHeld &&
            !request.defaultEvenWhenHeld) {
            result.defaultOutcome = DefaultOutcome::LeftUnread;
            return;
        }
        DefaultStepReport step =
            MakeCurrentConfigDefault82(link, request.appFolder, result.expected.logoName);
        result.defaultSteps.Append(step.steps);
        result.logo = step.logo;
        result.restart = step.restart;
        const StepOutcome copy = FirstFailureOutcome(step.steps);
        // A copy decides Made. Otherwise a first failure of Refused means the unit said no, and
        // any other failure leaves the outcome unknown.
        result.defaultOutcome = step.copied                    ? DefaultOutcome::Made
                                : copy == StepOutcome::Refused ? DefaultOutcome::NotMade
                                                               : DefaultOutcome::Unknown;
        return;
    }
    if (request.skipWhatIsHeld) {
        FlowReport firstRead;  // a block 595 that cannot be read is simply written
        const auto held = ReadDefaultBlock78(link, firstRead);
        // When block 595 already holds the block, nothing is written and no steps are recorded.
        if (held && BlockHolds(*held, result.block)) {
            result.defaultOutcome = DefaultOutcome::Held;
            return;
        }
        // The failed read's steps are kept only when they lost the unit; on a live unit an
        // unreadable block is simply written.
        if (sequence.Lost()) {
            result.defaultSteps.Append(firstRead);
            result.defaultOutcome = DefaultOutcome::NotMade;
            return;
        }
    }
    Default78Report step = MakeDefault78(link, result.block);
    result.defaultSteps.Append(step.steps);
    result.defaultBlock = step.write;
    // Any other mix, such as a write that failed partway, is Unknown; DescribeDefaultProblem then
    // uses DefaultNotCommitted to tell apart writes that left nothing committed.
    if (step.Done()) {
        result.defaultOutcome = DefaultOutcome::Made;
    } else if (step.write == BlockWriteOutcome::NotOpened) {
        result.defaultOutcome = DefaultOutcome::NotMade;
    } else if (step.write == BlockWriteOutcome::Committed && step.readsBack == false) {
        result.defaultOutcome = DefaultOutcome::Differs;
    } else {
        result.defaultOutcome = DefaultOutcome::Unknown;
    }
    if (!sequence.Lost()) {
        // The read refreshes readBack and unitRecord, so the reported configuration is the unit's
        // after the default write; its result is not needed here.
        ReadCurrent(link, result);  // the configuration as the unit now holds it
    }
}

std::string CurrentHolds(const ConfigApplyResult& r) {
    const StepOutcome failure = FirstFailureOutcome(r.currentSteps);
    switch (r.current) {
        case CurrentOutcome::Rejected:
            return "nothing was sent: the unit holds what it held";
        case CurrentOutcome::Held:
            return "the unit already held this configuration: nothing was written";
        case CurrentOutcome::Written:
            return "the unit's configuration is the one written";
        case CurrentOutcome::Differs:
            return "the unit took the configuration but reads back otherwise (" +
                   Joined(DescribeDifferences(r), "; ") + ")";
        case CurrentOutcome::NotReadBack:
            return "the unit took the configuration, but it could not be read back to see: " +
                   DescribeConfigRead(r.readBack);
        case CurrentOutcome::NotWritten:
            break;
    }
    // A first failure at a prelude step means the block was never sent.
    if (const FlowStep* first = r.currentSteps.FirstFailure();
        first != nullptr && (first->what == kPreludeClose || first->what == kPreludeRead)) {
        return "nothing was written: the unit stopped answering before the write";
    }
    // Other models are described by the outcome of the write to kCurrentConfigBlock.
    if (r.model != kModel82) {
        return DescribeBlockWrite(r.currentBlock, kCurrentConfigBlock, failure);
    }
    // For kModel82, Refused and NotSent mean nothing was taken, and Damaged depends on whether a
    // read-back exists.
    switch (failure) {
        case StepOutcome::Refused:
        case StepOutcome::NotSent:
            return "the unit's configuration is as it was";
        case StepOutcome::Damaged:
            return r.unitRecord ? "the unit's configuration reads back otherwise"
                                : "whether the unit took the configuration is not known: its "
                                  "replies came back damaged";
        default:
            return "whether the unit took the configuration is not known: it stopped answering";
    }
}

// Block 595's write ended where nothing of it was committed for good: the unit
// brings back its old default when it restarts.
bool DefaultNotCommitted(const ConfigApplyResult& r) {
    const auto write = r.defaultBlock;
    // CommitFailed counts as not committed only when the unit refused; any other commit failure
    // stays unknown.
    return write == BlockWriteOutcome::WriteFailed || write == BlockWriteOutcome::CloseFailed ||
           (write == BlockWriteOutcome::CommitFailed &&
            FirstFailureOutcome(r.defaultSteps) == StepOutcome::Refused);
}

std::string RestartHolds(RestartOutcome restart) {
    // Taken and NotSent add no sentence; an empty string means nothing to report.
    switch (restart) {
        case RestartOutcome::Taken:
        case RestartOutcome::NotSent:
            return {};
        case RestartOutcome::Refused:
            return "the unit did not restart (it refused the restart)";
        case RestartOutcome::Unanswered:
            return "whether the unit restarts is not known: it did not answer the restart";
        case RestartOutcome::MaybeTaken:
            return "the unit may be restarting: the reply to the restart came back damaged";
    }
    // Reached only for a value outside the enumerators listed.
    return {};
}

std::vector<std::string> DefaultHolds(const ConfigApplyResult& r) {
    std::vector<std::string> holds;
    const StepOutcome failure = FirstFailureOutcome(r.defaultSteps);
    // Skipped, Held, LeftUnread and NotAsked give their sentence and return; the other outcomes
    // may add notes below.
    switch (r.defaultOutcome) {
        case DefaultOutcome::NotAsked:
            return holds;
        case DefaultOutcome::Skipped:
            holds.push_back(
                "the unit's default configuration is as it was: a configuration that "
                "is not on the unit as written is never made its default");
            return holds;
        case DefaultOutcome::Held:
            holds.push_back(
                "the unit's default already held this configuration: nothing was "
                "written");
            return holds;
        case DefaultOutcome::LeftUnread:
            holds.push_back(
                "the unit's default configuration was left as it was (it cannot be "
                "read to compare)");
            return holds;
        case DefaultOutcome::Made:
            holds.push_back("the unit's default configuration is the one written");
            break;
        case DefaultOutcome::NotMade:
            holds.push_back("the unit's default configuration is as it was");
            break;
        case DefaultOutcome::Differs:
            holds.push_back(
                "block 595 reads back otherwise than written: the unit's default is "
                "not the configuration written");
            break;
        case DefaultOutcome::Unknown:
            holds.push_back(r.defaultBlock
                                ? DescribeBlockWrite(*r.defaultBlock, kDefaultConfigBlock, failure)
                                : "whether the unit's default changed is not known: " +
                                      r.defaultSteps.DescribeFailure());
            // For a committed block 595 that could not be read back, the block-write text is
            // replaced by this plainer one.
            if (r.defaultBlock == BlockWriteOutcome::Committed) {
                holds.back() = "block 595 was written but could not be read back to see";
            }
            break;
    }
    if (r.model == kModel82 && r.defaultOutcome == DefaultOutcome::Made) {
        if (r.logo == LogoOutcome::Sent) {
            holds.push_back("the card holds the logo " + ToUtf8(r.expected.logoName));
        } else {
            const bool either =
                r.logo == LogoOutcome::UnitSilent || r.logo == LogoOutcome::Unconfirmed;
            holds.push_back(either ? "the card's logo may be the old one or the new one"
                                   : "the card keeps its old logo");
        }
        for (const FlowStep& step : r.defaultSteps.Steps()) {
            // Steps are found by their text, and each unmount or sync step that was not accepted
            // adds its own note, so two failed unmount steps give two notes.
            if (step.what.find("umount") != std::string::npos &&
                step.outcome != StepOutcome::Accepted) {
                holds.push_back("the card may stay mounted until the unit restarts");
            }
            if (step.what.find("\"sync\"") != std::string::npos &&
                step.outcome != StepOutcome::Accepted) {
                holds.push_back(
                    "the unit did not confirm the sync: what it wrote may be lost if "
                    "its power goes before it syncs by itself");
            }
        }
        if (const std::string restart = RestartHolds(r.restart); !restart.empty()) {
            holds.push_back(restart);
        }
    }
    return holds;
}

}  // namespace

bool ConfigApplyResult::Done() const {
    // The result counts only if the unit was still answering at the end, even when the write
    // itself succeeded.
    const bool holds =
        !unitLost && (current == CurrentOutcome::Written || current == CurrentOutcome::Held);
    switch (defaultOutcome) {
        case DefaultOutcome::NotAsked:
        case DefaultOutcome::Held:
        case DefaultOutcome::LeftUnread:
            return holds;
        case DefaultOutcome::Made:
            // For kModel82, Made is complete only when the logo was sent, the restart was taken
            // and every default step was accepted.
            return holds && (model != kModel82 ||
                             (logo == LogoOutcome::Sent && restart == RestartOutcome::Taken &&
                              defaultSteps.AllAccepted()));
        // Skipped, NotMade, Differs and Unknown are never done.
        default:
            return false;
    }
}

ConfigApplyResult RunConfigApply(CXmit& link, const ConfigApplyRequest& request) {
    // The sequence is created before any request, so Lost() covers the whole run.
    LinkSequence sequence(link);
    ConfigApplyResult result;
    result.model = link.ModelCode;
    ConfigRecord record = request.record;
    result.expected = record;
    // The record is checked before encoding; a rejected record is not encoded at all.
    result.rejected = FirstCodedFieldProblem(record, result.model);
    std::array<uint8_t, kConfigBlockSize> block{};
    // Encoding returns the length used. No length, or a length of 0, is treated as a block that
    // does not fit.
    const std::optional<uint16_t> length =
        result.rejected ? std::nullopt : EncodeConfigBlock(record, result.model, block);
    if (!result.rejected && (!length || *length == 0)) {
        result.rejected = FieldProblem{"the configuration", "does not fit in a block"};
    }
    if (result.rejected) {
        // Returns with one holds sentence and without any request sent to the unit.
        result.unitHolds.push_back(CurrentHolds(result));
        return result;
    }
    result.block.assign(block.begin(), block.begin() + *length);
    result.expected = record;
    // expected is decoded back from the encoded block, so later comparisons use only what the
    // block can carry. corrected lists the fields that encoding changed from the request.
    DecodeConfigBlock(result.block, result.model, result.expected);
    result.corrected = DifferingFields(request.record, result.expected, result.model);

    // The close is tried only on request and only for models other than kModel82. A failed close
    // stops the write only when it lost the unit; on a live unit the run goes on.
    if (request.endBlockAccessFirst && result.model != kModel82 && !link.CloseBlock() &&
        sequence.Lost()) {
        result.currentSteps.Take(link, kPreludeClose, false);
        result.current = CurrentOutcome::NotWritten;
    } else {
        if (request.skipWhatIsHeld) {
            const bool read = ReadCurrent(link, result);
            // The comparison read's outcome is kept apart, because readBack is overwritten by
            // later reads.
            result.firstRead = result.readBack;
            if (read &&
                DifferingFields(result.expected, *result.unitRecord, result.model).empty()) {
                result.current = CurrentOutcome::Held;
            }
        }
        // If the comparison read lost the unit, an Unanswered prelude-read step is recorded and
        // nothing is written.
        if (result.current != CurrentOutcome::Held && !sequence.Lost()) {
            WriteCurrent(link, result, sequence);
        } else if (result.current != CurrentOutcome::Held) {
            result.currentSteps.Add(kPreludeRead, StepOutcome::Unanswered);
            result.current = CurrentOutcome::NotWritten;
        }
    }
    if (request.makeDefault) {
        // A default is made only from a configuration the unit holds as written; otherwise it is
        // Skipped.
        const bool holds =
            result.current == CurrentOutcome::Written || result.current == CurrentOutcome::Held;
        if (!holds) {
            result.defaultOutcome = DefaultOutcome::Skipped;
        } else if (sequence.Lost()) {
            result.defaultSteps.Add("the default step", StepOutcome::NotSent);
            result.defaultOutcome = DefaultOutcome::NotMade;
        } else {
            MakeDefault(link, request, result, sequence);
        }
    }
    // Taken after every step, so unitLost reflects the whole run.
    result.unitLost = sequence.Lost();
    result.unitHolds.push_back(CurrentHolds(result));
    for (std::string& holds : DefaultHolds(result)) {
        result.unitHolds.push_back(std::move(holds));
    }
    return result;
}

std::string DescribeCurrentProblem(const ConfigApplyResult& r) {
    switch (r.current) {
        case CurrentOutcome::Written:
        case CurrentOutcome::Held:
            return {};
        case CurrentOutcome::Rejected:
            // A Rejected outcome is read as always having rejected set.
            return r.rejected->field + " " + r.rejected->rule +
                   ", which the unit's page would not accept; nothing was sent";
        case CurrentOutcome::Differs:
        case CurrentOutcome::NotReadBack:
            return CurrentHolds(r);
        case CurrentOutcome::NotWritten:
            break;
    }
    // For NotWritten, the first failed step's description comes before the holds sentence when
    // there is one.
    const std::string failure = r.currentSteps.DescribeFailure();
    if (failure.empty()) {
        return CurrentHolds(r);
    }
    return failure + "; " + CurrentHolds(r);
}

std::string DescribeDefaultProblem(const ConfigApplyResult& r) {
    const std::vector<std::string> holds = DefaultHolds(r);
    const std::string outcome = Joined(holds, "; ");
    switch (r.defaultOutcome) {
        case DefaultOutcome::NotAsked:
        case DefaultOutcome::Held:
        case DefaultOutcome::LeftUnread:
            return {};
        case DefaultOutcome::Skipped: {
            const std::string why =
                r.current == CurrentOutcome::Differs ? "the configuration reads back otherwise: " +
                                                           Joined(DescribeDifferences(r), "; ")
                : r.current == CurrentOutcome::NotReadBack
                    ? "the configuration could not be read back: " + DescribeConfigRead(r.readBack)
                    : "the configuration was not written";
            return "not made the unit's default configuration (" + why + "); " + outcome;
        }
        case DefaultOutcome::Made:
            // Made but not Done falls through to name each step that was not accepted, and the
            // logo when it was not sent.
            if (r.Done()) {
                return {};
            }
            break;
        case DefaultOutcome::Differs:
            return "not made the unit's default configuration: " + outcome;
        case DefaultOutcome::NotMade:
            return "not made the unit's default configuration: " +
                   r.defaultSteps.DescribeFailure() + "; " + outcome;
        case DefaultOutcome::Unknown:
            if (DefaultNotCommitted(r)) {
                return "not made the unit's default configuration: " +
                       r.defaultSteps.DescribeFailure() + "; " + outcome;
            }
            // Model 0x82's outcome already says it is not known, naming the step.
            return r.defaultBlock ? "whether the unit's default changed is not known: " +
                                        r.defaultSteps.DescribeFailure() + "; " + outcome
                                  : outcome;
    }
    // Made on model 0x82, with a later step or the logo not taken: each is named.
    std::vector<std::string> failed;
    for (const FlowStep& step : r.defaultSteps.Steps()) {
        if (step.outcome != StepOutcome::Accepted) {
            failed.push_back(step.what + ": " + DescribeStep(step.outcome));
        }
    }
    if (r.logo != LogoOutcome::Sent) {
        std::string logo = DescribeLogoOutcome(r.logo, r.expected.logoName);
        // The logo text's first letter is lowered so it reads mid-sentence after "but".
        logo[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(logo[0])));
        failed.push_back(logo);
    }
    return "made the unit's default configuration, but " + Joined(failed, "; ") + "; " + outcome;
}

std::vector<std::string> DescribeDifferences(const ConfigApplyResult& r) {
    std::vector<std::string> lines;
    // Without a unit record there is nothing to compare against, so no lines are given.
    if (!r.unitRecord) {
        return lines;
    }
    for (const ConfigField& field : r.differing) {
        lines.push_back(std::string(field.name) + ": written " +
                        DescribeConfigValue(field, r.expected, r.model) + ", the unit has " +
                        DescribeConfigValue(field, *r.unitRecord, r.model));
    }
    return lines;
}

}  // namespace kq
