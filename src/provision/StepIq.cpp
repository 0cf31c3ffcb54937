// The IQ step: the unit's own calibration table, from the recipe's iq folder.

#include "config/ConfigChecks.h"
#include "config/LocalFiles.h"
#include "config/UnitIqTable.h"
#include "config/Utf8.h"
#include "provision/Provisioner.h"

namespace kq {
namespace {

// "rows 2, 5 differ" or "8 rows -> 10 rows".
std::string DescribeIqChanges(const IqTable& from, const IqTable& to) {
    // When the row counts differ no row is compared: a table of 8 rows against one of 10 gives "8
    // rows -> 10 rows".
    if (from.rowCount != to.rowCount) {
        return std::to_string(from.rowCount) + " rows -> " + std::to_string(to.rowCount) + " rows";
    }
    std::string rows;
    // Rows are numbered from 1 in the text, so differing indexes 1 and 4 give "rows 2, 5 differ",
    // and a list with no comma gives the singular form, such as "row 2 differs".
    for (int32_t i = 0; i < to.rowCount; ++i) {
        if (!(from.rows[static_cast<size_t>(i)] == to.rows[static_cast<size_t>(i)])) {
            rows += (rows.empty() ? "" : ", ") + std::to_string(i + 1);
        }
    }
    const bool one = rows.find(',') == std::string::npos;
    return (one ? "row " : "rows ") + rows + (one ? " differs" : " differ");
}

}  // namespace

// The step runs in a fixed order: the two skip checks, then reading, decoding and checking the
// file, then comparing it with what the unit holds, and only then a write. A failure at any stage
// returns before the next.
StepResult Provisioner::Iq() {
    const Recipe& recipe = setup_.recipe;
    CXmit& link = Link();
    // A recipe without an IQ folder skips the step before the unit's hardware is even looked at.
    if (!recipe.iq) {
        return {StepVerdict::Skipped, "the recipe names no IQ folder"};
    }
    if (!UnitKeepsIqTable(link)) {
        return {StepVerdict::Skipped, "hardware " + std::to_string(link.HardwareVersion) +
                                          " keeps no IQ calibration table"};
    }
    // Without a recorded reference an empty name is passed on, and IqFileOf decides from it
    // whether any file can be named. No path is a failure, not a skip.
    const std::u16string reference =
        record_.reference ? FromUtf8(*record_.reference) : std::u16string();
    const auto path = IqFileOf(recipe, reference);
    if (!path) {
        return {StepVerdict::Failed, "the unit has no reference to name its IQ file"};
    }
    const FileReadResult file = ReadWholeFile(*path, kIqFileMaxSize);
    if (file.status != FileReadStatus::Ok) {
        return {StepVerdict::Failed,
                "no IQ table for " + ToUtf8(reference) + ": " +
                    (file.error.empty() ? "cannot read " + path->string() : file.error)};
    }
    // The decoded table is kept on the provisioner in desiredIq_, not in a local, and is then
    // checked row by row before anything is sent.
    desiredIq_ = DecodeIqFile(file.bytes);
    if (!desiredIq_) {
        return {StepVerdict::Failed, path->string() + " holds no IQ calibration table"};
    }
    if (const auto problem = FirstIqRowProblem(*desiredIq_)) {
        return {StepVerdict::Failed, path->string() + ": " + *problem};
    }
    // Reading the unit first lets an identical table end as Ok with nothing written.
    const IqReadResult held = ReadUnitIqTable(link);
    // An unanswered read is reported as a lost unit rather than as a plain failure.
    if (held.outcome == IqReadOutcome::Unanswered) {
        return Lost(DescribeIqReadOutcome(held.outcome));
    }
    if (held.outcome == IqReadOutcome::Read && held.table == *desiredIq_) {
        return {StepVerdict::Ok, "unchanged: the unit holds " + path->filename().string()};
    }
    // When the read gave no whole table, the message tells the read's outcome in place of row
    // differences.
    const std::string changes = held.outcome == IqReadOutcome::Read
                                    ? DescribeIqChanges(held.table, *desiredIq_)
                                    : DescribeIqReadOutcome(held.outcome);
    // In check mode the step reports what would change and writes nothing.
    if (setup_.check) {
        return {StepVerdict::WouldChange, path->filename().string() + ": " + changes};
    }
    // The write is repeated once by the flow when the unit reads back otherwise.
    const IqWriteResult written = WriteUnitIqTable(link, *desiredIq_);
    // The attempt count comes from the write's steps and goes with each verdict that follows a
    // write.
    const int attempts = MostAttempts(written.steps);
    if (written.Holds(*desiredIq_)) {
        return {StepVerdict::Changed, path->filename().string() + ": " + changes, attempts};
    }
    // A table committed but not read back is on the unit for all that can be known.
    const bool committed = written.block == BlockWriteOutcome::Committed &&
                           written.readBack.outcome != IqReadOutcome::Read;
    const std::string problem = (committed ? "block 600 was written and committed, but " : "") +
                                DescribeIqWrite(written, *desiredIq_);
    // Losing the unit during the write, or getting no answer to the read-back, is reported as
    // lost. Any other mismatch is Failed.
    if (written.steps.LostTheUnit() || written.readBack.outcome == IqReadOutcome::Unanswered) {
        return Lost(problem, attempts);
    }
    return {StepVerdict::Failed, problem, attempts};
}

}  // namespace kq
