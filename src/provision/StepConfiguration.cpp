// The configuration step (the recipe's configuration, or the unit's own, with the
// unit's reference) and the default step that follows it.

#include <array>

#include "config/ConfigCodec.h"
#include "config/ConfigFields.h"
#include "config/UnitConfig.h"
#include "config/UnitDefault.h"
#include "config/Utf8.h"
#include "platform/Sha256.h"
#include "provision/ConfigWrite.h"
#include "provision/Provisioner.h"

namespace kq {
namespace {

// A second attempt for a write the line spoiled; a unit that refuses twice means it.
constexpr int kAttempts = 2;
constexpr int kRestartWaitMs = 30000;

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

StepResult Provisioner::Configuration() {
    const Recipe& recipe = setup_.recipe;
    if (!recipe.configuration && recipe.referenceList.empty()) {
        return {StepVerdict::Skipped, "the recipe names no configuration and no references"};
    }
    CXmit& link = Link();
    const ConfigReadResult read = ReadUnitConfigBlock(link);
    if (read.outcome != ConfigReadOutcome::Read) {
        return read.outcome == ConfigReadOutcome::Unanswered
                   ? Lost(DescribeConfigRead(read.outcome))
                   : StepResult{StepVerdict::Failed, DescribeConfigRead(read.outcome)};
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
    // the unit's reference, corrected as the unit would take it.
    desired_ = recipe.configuration ? recipe.config : current;
    desired_.reference = reference;
    std::array<uint8_t, kConfigBlockSize> block{};
    const auto length = EncodeConfigBlock(desired_, link.ModelCode, block);
    if (!length) {
        return {StepVerdict::Failed, "the configuration does not fit in a block"};
    }
    desiredBlock_.assign(block.begin(), block.begin() + *length);
    // What the unit will read back is the block as decoded again: model 0x78 keeps the
    // frequency in 125 kHz steps and the version in 5 bits.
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
    StepResult result{StepVerdict::Failed, "", 0};
    for (int attempt = 1; attempt <= kAttempts; ++attempt) {
        result.attempts = attempt;
        const ConfigWriteResult written = WriteCurrentConfig(link, desired_, desiredBlock_);
        if (written.lost) {
            StepResult lost = Lost("the configuration was not written: " + written.failure);
            lost.attempts = attempt;
            return lost;
        }
        if (written.written && written.differing.empty()) {
            result.outcome = StepVerdict::Changed;
            result.message = changes;
            return result;
        }
        result.message = written.written
                             ? "read back otherwise: " +
                                   DescribeChanges(desired_, written.readBack, link.ModelCode)
                             : "not written: " + written.failure;
    }
    return result;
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
    const ConfigReadResult made = ReadUnitDefaultBlock(link);
    if (made.outcome == ConfigReadOutcome::Unanswered) {
        return Lost("the default configuration was not read");
    }
    const auto holds = [this](const std::vector<uint8_t>& bytes) {
        return bytes.size() >= desiredBlock_.size() &&
               std::equal(desiredBlock_.begin(), desiredBlock_.end(), bytes.begin());
    };
    if (made.outcome == ConfigReadOutcome::Read && holds(made.block)) {
        return {StepVerdict::Ok, "unchanged: block 595 holds it already"};
    }
    if (setup_.check) {
        return {StepVerdict::WouldChange, "block 595 would become the configuration"};
    }
    StepResult result{StepVerdict::Failed, "", 0};
    for (int attempt = 1; attempt <= kAttempts; ++attempt) {
        result.attempts = attempt;
        const FlowReport report = MakeDefault78(link, desiredBlock_);
        if (report.LostTheUnit()) {
            StepResult lost = Lost("not made the default: " + report.DescribeFailure());
            lost.attempts = attempt;
            return lost;
        }
        if (report.AllAccepted()) {
            result.outcome = StepVerdict::Changed;
            result.message = "block 595 written and read back";
            return result;
        }
        result.message = "not made the default: " + report.DescribeFailure();
    }
    return result;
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
    const DefaultStepReport report =
        MakeCurrentConfigDefault82(Link(), setup_.workingFolder, desired_.logoName);
    if (report.steps.LostTheUnit()) {
        return Lost("not made the default: " + report.steps.DescribeFailure());
    }
    const bool logoDone = report.logo == LogoOutcome::Sent ||
                          (report.logo == LogoOutcome::NoLogoChosen && recipe.logoMd5.empty());
    std::string failure;
    if (!report.steps.AllAccepted()) {
        failure = "not made the default: " + report.steps.DescribeFailure();
    } else if (!logoDone) {
        failure = DescribeLogoOutcome(report.logo, desired_.logoName);
    }
    const FlowStep& restart = report.steps.Steps().back();
    if (restart.outcome == StepOutcome::Accepted && !line_.WaitForRestart(kRestartWaitMs)) {
        return Lost("the unit did not answer again within " +
                    std::to_string(kRestartWaitMs / 1000) + " s of its restart");
    }
    if (!failure.empty()) {
        return {StepVerdict::Failed, failure};
    }
    if (report.logo == LogoOutcome::Sent) {
        record_.logoMd5 = recipe.logoMd5;
    }
    return {StepVerdict::Changed,
            "made the default" + (logo.empty() ? std::string() : ", with the logo " + logo)};
}

}  // namespace kq
