// The configuration step (the recipe's configuration, or the unit's own, with the
// unit's reference) and the default step that follows it. Both write through the one
// apply flow of the core; under --check they only read and compare.

#include <array>

#include "config/ConfigApply.h"
#include "config/ConfigCodec.h"
#include "config/ConfigFields.h"
#include "config/UnitConfig.h"
#include "config/UnitDefault.h"
#include "config/Utf8.h"
#include "platform/Sha256.h"
#include "provision/Provisioner.h"
#include "text/Joined.h"

namespace kq {
namespace {

constexpr int kRestartWaitMs = 30000;

// Why the default step did not end as asked: its own problem, else the current
// configuration's (the default step writes it too when the unit no longer held it).
std::string DefaultStepProblem(const ConfigApplyResult& applied) {
    const std::string problem = DescribeDefaultProblem(applied);
    return problem.empty() ? DescribeCurrentProblem(applied) : problem;
}

}  // namespace

bool Provisioner::ChooseReference(const std::u16string& held, std::u16string& chosen,
                                  std::string& why) {
    if (setup_.references == nullptr) {
        chosen = held;  // without a list every unit keeps its own
        return true;
    }
    const ReferenceClaim claim = setup_.references->Claim(held, setup_.slot, setup_.check);
    if (!claim.reference) {
        why = claim.error;
        return false;
    }
    chosen = *claim.reference;
    return true;
}

ConfigApplyRequest Provisioner::ApplyRequest(bool makeDefault) const {
    ConfigApplyRequest request;
    request.record = asked_;
    request.makeDefault = makeDefault;
    request.skipWhatIsHeld = true;
    request.appFolder = setup_.workingFolder;
    return request;
}

StepResult Provisioner::Configuration() {
    const Recipe& recipe = setup_.recipe;
    if (!recipe.configuration && recipe.referenceList.empty()) {
        return {StepVerdict::Skipped, "the recipe names no configuration and no references"};
    }
    CXmit& link = Link();
    const ConfigReadResult read = ReadUnitConfigBlock(link);
    if (read.outcome != ConfigReadOutcome::Read) {
        return ConfigNotRead(read.outcome);
    }
    ConfigRecord current;
    DecodeConfigBlock(read.block, link.ModelCode, current);
    std::u16string reference;
    std::string why;
    if (!ChooseReference(current.reference, reference, why)) {
        return {StepVerdict::Failed, why};
    }
    if (!reference.empty()) {
        record_.reference = ToUtf8(reference);
        if (reference != current.reference) {
            observer_.ReferenceKnown(*record_.reference);
        }
    }
    // The recipe's configuration, or with only a list the unit's own; either way with
    // the unit's reference.
    asked_ = recipe.configuration ? recipe.config : current;
    asked_.reference = reference;
    // What the unit will read back: the block as the unit's model encodes it (with the
    // encoder's corrections), decoded again.
    desired_ = asked_;
    std::array<uint8_t, kConfigBlockSize> block{};
    const auto length = EncodeConfigBlock(desired_, link.ModelCode, block);
    if (!length) {
        return {StepVerdict::Failed, "the configuration does not fit in a block"};
    }
    desiredBlock_.assign(block.begin(), block.begin() + *length);
    DecodeConfigBlock(desiredBlock_, link.ModelCode, desired_);
    configAsked_ = true;
    const std::string changes = DescribeChanges(current, desired_, link.ModelCode);
    if (changes.empty()) {
        configUnchanged_ = true;
        heldConfigSha_ = Sha256Hex(read.block);
        return {StepVerdict::Ok, "unchanged: the unit holds it already"};
    }
    if (setup_.check) {
        return {StepVerdict::WouldChange, changes};
    }
    // The unit was read just now and holds something else: the flow need not read it again.
    ConfigApplyRequest request = ApplyRequest(false);
    request.skipWhatIsHeld = false;
    const ConfigApplyResult applied = RunConfigApply(link, request);
    desired_ = applied.expected;
    desiredBlock_ = applied.block;
    const int attempts = MostAttempts(applied.currentSteps);
    switch (applied.current) {
        case CurrentOutcome::Held:
            configUnchanged_ = true;
            heldConfigSha_ = Sha256Hex(read.block);
            return {StepVerdict::Ok, "unchanged: the unit holds it already", attempts};
        case CurrentOutcome::Written:
            return {StepVerdict::Changed, changes, attempts};
        case CurrentOutcome::Rejected:
            return {StepVerdict::Failed,
                    applied.rejected ? applied.rejected->field + " " + applied.rejected->rule
                                     : DescribeCurrentProblem(applied),
                    attempts};
        case CurrentOutcome::Differs:
            return {StepVerdict::Failed,
                    "read back otherwise: " + Joined(DescribeDifferences(applied), "; "), attempts};
        case CurrentOutcome::NotReadBack:
        case CurrentOutcome::NotWritten:
            break;
    }
    if (applied.LostTheUnit()) {
        return Lost(DescribeCurrentProblem(applied), attempts);
    }
    return {StepVerdict::Failed, DescribeCurrentProblem(applied), attempts};
}

StepResult Provisioner::Default() {
    // Only a configuration the recipe names becomes the default: with a list alone the
    // unit's default stays as it was.
    if (!DefaultAsked()) {
        return {StepVerdict::Skipped, "the recipe names no configuration to make the default"};
    }
    return Model() == kModel82 ? Default82() : Default78();
}

StepResult Provisioner::Default78() {
    CXmit& link = Link();
    if (setup_.check) {
        const ConfigReadResult made = ReadUnitDefaultBlock(link);
        if (made.outcome == ConfigReadOutcome::Unanswered) {
            return Lost("the default configuration was not read");
        }
        const bool holds =
            made.outcome == ConfigReadOutcome::Read && BlockHolds(made.block, desiredBlock_);
        return holds ? StepResult{StepVerdict::Ok, "unchanged: block 595 holds it already"}
                     : StepResult{StepVerdict::WouldChange,
                                  "block 595 would become the configuration"};
    }
    const ConfigApplyResult applied = RunConfigApply(link, ApplyRequest(true));
    const int attempts = MostAttempts(applied.defaultSteps);
    if (applied.defaultOutcome == DefaultOutcome::Held) {
        return {StepVerdict::Ok, "unchanged: block 595 holds it already", attempts};
    }
    if (applied.defaultOutcome == DefaultOutcome::Made && applied.Done()) {
        return {StepVerdict::Changed, "block 595 written and read back", attempts};
    }
    const std::string problem = DefaultStepProblem(applied);
    if (applied.LostTheUnit()) {
        return Lost(problem, attempts);
    }
    return {StepVerdict::Failed, problem, attempts};
}

StepResult Provisioner::Default82() {
    const Recipe& recipe = setup_.recipe;
    const std::string logo = ToUtf8(desired_.logoName);
    // Nothing reads a model-0x82 default back: it is known as made when a passing run
    // made it from this very configuration and logo, and nothing changed since.
    if (configUnchanged_ && record_.reference) {
        const auto made = setup_.defaultsMade.find(desired_.reference);
        if (made != setup_.defaultsMade.end() && made->second.logoMd5 == recipe.logoMd5 &&
            made->second.configSha256 == heldConfigSha_) {
            if (!recipe.logoMd5.empty()) {
                record_.logoMd5 = recipe.logoMd5;
            }
            return {StepVerdict::Ok, "unchanged: made by run " + made->second.run +
                                         " from this configuration" +
                                         (logo.empty() ? "" : " and logo " + logo)};
        }
    }
    if (setup_.check) {
        return {StepVerdict::WouldChange,
                "the configuration would become the default" +
                    (logo.empty() ? std::string() : ", with the logo " + logo)};
    }
    ConfigApplyRequest request = ApplyRequest(true);
    request.defaultEvenWhenHeld = true;  // held is all the flow can know of it
    const ConfigApplyResult applied = RunConfigApply(Link(), request);
    const int attempts = MostAttempts(applied.defaultSteps);
    if (applied.LostTheUnit()) {
        // In the words of how far the step went: the default may be made already.
        return Lost(DefaultStepProblem(applied), attempts);
    }
    const bool logoDone = applied.logo == LogoOutcome::Sent ||
                          (applied.logo == LogoOutcome::NoLogoChosen && recipe.logoMd5.empty());
    std::string failure;
    if (applied.defaultOutcome != DefaultOutcome::Made || !applied.defaultSteps.AllAccepted()) {
        failure = DefaultStepProblem(applied);
    } else if (!logoDone) {
        failure = DescribeLogoOutcome(applied.logo, desired_.logoName);
    }
    if (applied.restart == RestartOutcome::Taken || applied.restart == RestartOutcome::MaybeTaken) {
        if (!line_.WaitForRestart(kRestartWaitMs)) {
            return Lost("the unit did not answer again within " +
                            std::to_string(kRestartWaitMs / 1000) + " s of its restart",
                        attempts);
        }
    } else if (failure.empty()) {
        failure = "the unit did not take the restart that ends the default step";
    }
    if (!failure.empty()) {
        return {StepVerdict::Failed, failure, attempts};
    }
    if (applied.logo == LogoOutcome::Sent) {
        record_.logoMd5 = recipe.logoMd5;
    }
    return {StepVerdict::Changed,
            "made the default" + (logo.empty() ? std::string() : ", with the logo " + logo),
            attempts};
}

}  // namespace kq
