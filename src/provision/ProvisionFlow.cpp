/*
 * Drives one unit through the provisioning steps in order, timing each one, telling the observer
 * and recording the outcome. The first failure or a stop request ends the sequence. The identify
 * and verify step bodies live here. Verify also runs after a later failure while the unit still
 * answers. In check runs, the steps that would change something become the reason. The lost_ flag,
 * set through Lost, is what keeps that final read back from running.
 */
#include "provision/ProvisionFlow.h"

#include <algorithm>

#include "config/ConfigCodec.h"
#include "config/ConfigFields.h"
#include "config/UnitConfig.h"
#include "config/UnitDefault.h"
#include "config/UnitIqTable.h"
#include "config/Utf8.h"
#include "platform/Sha256.h"
#include "provision/Provisioner.h"
#include "text/Joined.h"

namespace kq {
// Starts at 1, so an empty report still counts one attempt; steps with attempts 1, 2, 1 give 2.
int MostAttempts(const FlowReport& report) {
    int most = 1;
    for (const FlowStep& step : report.Steps()) {
        most = std::max(most, step.attempts);
    }
    return most;
}

std::string DescribeChanges(const ConfigRecord& from, const ConfigRecord& to, uint8_t model,
                            std::size_t most) {
    const auto differing = DifferingFields(from, to, model);
    std::string text;
    // With 10 differing fields and most 8, eight are listed and "; and 2 more" is appended.
    for (std::size_t i = 0; i < differing.size() && i < most; ++i) {
        const ConfigField& field = differing[i];
        text += (text.empty() ? "" : "; ") + std::string(field.name) + " " +
                DescribeConfigValue(field, from, model) + " -> " +
                DescribeConfigValue(field, to, model);
    }
    if (differing.size() > most) {
        text += "; and " + std::to_string(differing.size() - most) + " more";
    }
    return text;
}

bool Provisioner::Step(int index, const char* name, StepResult (Provisioner::*body)()) {
    // The flag is checked only before a step begins, so a running step finishes; the unit is
    // marked Aborted, not failed.
    if (setup_.stop) {
        record_.verdict = UnitVerdict::Aborted;
        record_.reason = std::string("stopped by the operator before the ") + name + " step";
        return false;
    }
    observer_.StepBegins(index, kProvisionStepCount, name);
    // The elapsed time comes from the setup's clock; the unsigned difference is cast to int64 for
    // the record.
    const uint64_t started = setup_.clock.NowMs();
    const StepResult result = (this->*body)();
    StepRecord step{name, result.outcome, result.attempts,
                    static_cast<int64_t>(setup_.clock.NowMs() - started), result.message};
    // A failed step is still recorded and reported before the verdict is set.
    record_.steps.push_back(step);
    observer_.StepEnds(step);
    if (result.outcome == StepVerdict::Failed) {
        record_.verdict = UnitVerdict::Fail;
        // The reason names the step first, as "firmware: ...".
        record_.reason = std::string(name) + ": " + result.message;
        return false;
    }
    return true;
}

StepResult Provisioner::Lost(const std::string& what, int attempts) {
    lost_ = true;
    const std::string trouble = line_.Trouble();
    // The device trouble, when the line knows it, is appended after the step's own words.
    return {StepVerdict::Failed, trouble.empty() ? what : what + ": " + trouble, attempts};
}

StepResult Provisioner::ConfigNotRead(ConfigReadOutcome outcome) {
    // Only Unanswered marks the unit lost; other outcomes fail the step but leave lost_ unset, so
    // verify can still run.
    return outcome == ConfigReadOutcome::Unanswered
               ? Lost(DescribeConfigRead(outcome))
               : StepResult{StepVerdict::Failed, DescribeConfigRead(outcome)};
}

void Provisioner::Run() {
    // Check runs start as Check, not Pass; a failure replaces it with Fail, and a stop replaces it
    // with Aborted.
    record_.verdict = setup_.check ? UnitVerdict::Check : UnitVerdict::Pass;
    record_.reason.reset();
    using Body = StepResult (Provisioner::*)();
    const std::pair<const char*, Body> steps[] = {
        {"identify", &Provisioner::Identify}, {"backup", &Provisioner::Backup},
        {"firmware", &Provisioner::Firmware}, {"configuration", &Provisioner::Configuration},
        {"default", &Provisioner::Default},   {"iq", &Provisioner::Iq},
    };
    int index = 0;
    bool going = true;
    for (const auto& [name, body] : steps) {
        // Indices start at 1; verify later takes kProvisionStepCount (7) as its index.
        if (!Step(++index, name, body)) {
            going = false;
            break;
        }
    }
    // After a failure the unit is still read back when it answers: the record then
    // shows what it holds. A stopped run ends here.
    const bool failed = record_.verdict == UnitVerdict::Fail;
    // After a failure, verify is skipped when the unit was lost or when identify itself failed,
    // since a unit of the wrong model or hardware is not read.
    if ((going || (failed && !lost_ && !record_.steps.empty() &&
                   record_.steps.front().outcome != StepVerdict::Failed))) {
        // A failing verify step would overwrite the verdict and reason, so both are saved first.
        const UnitVerdict verdict = record_.verdict;
        const auto reason = record_.reason;
        Step(kProvisionStepCount, "verify", &Provisioner::Verify);
        if (failed) {  // the first failure stays the reason
            record_.verdict = verdict;
            record_.reason = reason;
        }
    }
    // The verdict is still Check only when no step failed and no stop came; the reason then lists
    // the WouldChange steps, such as "would change: firmware, iq".
    if (record_.verdict == UnitVerdict::Check) {
        std::string changes;
        for (const StepRecord& step : record_.steps) {
            if (step.outcome == StepVerdict::WouldChange) {
                changes += (changes.empty() ? "" : ", ") + step.name;
            }
        }
        if (!changes.empty()) {
            record_.reason = "would change: " + changes;
        }
    }
}

StepResult Provisioner::Identify() {
    CXmit& link = Link();
    // softwareAfter starts as the current version, so the record holds it even when verify never
    // runs.
    record_.model = link.ModelCode;
    record_.hardware = link.HardwareVersion;
    record_.softwareBefore = link.SoftwareVersion;
    record_.softwareAfter = link.SoftwareVersion;
    const std::string unit = "model " + ModelCodeText(link.ModelCode) + " " +
                             SoftwareText(link.SoftwareVersion) + " H" +
                             std::to_string(link.HardwareVersion);
    // The model is checked before the hardware, so a unit of another model fails on the model
    // alone.
    if (link.ModelCode != setup_.recipe.model) {
        return {StepVerdict::Failed,
                unit + ": the recipe is for model " + ModelCodeText(setup_.recipe.model)};
    }
    if (!setup_.recipe.Accepts(link.HardwareVersion)) {
        // Accepts only refuses a version when the list is non-empty; hardware [3, 4] gives "the
        // recipe takes hardware 3, 4 only".
        return {StepVerdict::Failed, unit + ": the recipe takes hardware " + [this] {
                    std::string list;
                    for (const int v : setup_.recipe.hardware) {
                        list += (list.empty() ? "" : ", ") + std::to_string(v);
                    }
                    return list;
                }() + " only"};
    }
    return {StepVerdict::Ok, unit};
}

StepResult Provisioner::Verify() {
    CXmit& link = Link();
    record_.softwareAfter = link.SoftwareVersion;
    // Mismatches are collected so one message lists them all; only an unanswered read returns
    // early, as lost.
    std::vector<std::string> wrong;
    const ConfigReadResult config = ReadUnitConfigBlock(link);
    if (config.outcome != ConfigReadOutcome::Read) {
        return ConfigNotRead(config.outcome);
    }
    // Digests are recorded in check runs too; only the comparisons are skipped when check is set
    // or the recipe did not ask for that part.
    record_.configSha256 = Sha256Hex(config.block);
    ConfigRecord held = desired_;
    DecodeConfigBlock(config.block, link.ModelCode, held);
    record_.reference = ToUtf8(held.reference);
    if (configAsked_ && !setup_.check) {
        if (const std::string changes = DescribeChanges(desired_, held, link.ModelCode);
            !changes.empty()) {
            wrong.push_back("the configuration reads back otherwise: " + changes);
        }
    }
    if (UnitDefaultReadable(link)) {
        const ConfigReadResult made = ReadUnitDefaultBlock(link);
        if (made.outcome == ConfigReadOutcome::Read) {
            record_.defaultSha256 = Sha256Hex(made.block);
            // The default is compared byte for byte with the block that was written, not field by
            // field.
            if (DefaultAsked() && !setup_.check && !BlockHolds(made.block, desiredBlock_)) {
                wrong.push_back("the default configuration reads back otherwise");
            }
        } else if (made.outcome == ConfigReadOutcome::Unanswered) {
            return Lost("the default configuration was not read");
        } else if (DefaultAsked() && !setup_.check) {
            wrong.push_back("the default configuration: " + DescribeConfigRead(made.outcome));
        }
    }
    if (UnitKeepsIqTable(link)) {
        const IqReadResult iq = ReadUnitIqTable(link);
        if (iq.outcome == IqReadOutcome::Read) {
            record_.iqSha256 = Sha256Hex(EncodeIqFile(iq.table));
            // The IQ digest is taken over the table encoded again as a file, while the comparison
            // is by table value.
            if (desiredIq_ && !setup_.check && !(iq.table == *desiredIq_)) {
                wrong.push_back("the IQ table reads back otherwise");
            }
        } else if (iq.outcome == IqReadOutcome::Unanswered) {
            return Lost("the IQ table was not read");
        } else if (desiredIq_ && !setup_.check) {
            wrong.push_back("the IQ table: " + DescribeIqReadOutcome(iq.outcome));
        }
    }
    if (!wrong.empty()) {
        // Two mismatches give "the configuration reads back otherwise: ...; the IQ table reads
        // back otherwise".
        return {StepVerdict::Failed, Joined(wrong, "; ")};
    }
    return {StepVerdict::Ok, setup_.check ? "read, nothing written" : "read back as asked"};
}

void ProvisionUnit(UnitLine& line, const ProvisionSetup& setup, ProvisionObserver& observer,
                   UnitRecord& record) {
    // Each call builds a fresh Provisioner, so lost_ and the other flags start clear for every
    // unit.
    Provisioner(line, setup, observer, record).Run();
}

}  // namespace kq
