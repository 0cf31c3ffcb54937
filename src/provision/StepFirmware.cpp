// The firmware step: the upgrade the tool runs on connecting, then the unit's restart.

#include "firmware/UpgradeCheck.h"
#include "firmware/UpgradePlan.h"
#include "provision/Provisioner.h"
#include "text/Joined.h"

namespace kq {
namespace {

// A unit reboots in seconds; a minute means it will not come back by itself.
constexpr int kComeBackMs = 60000;

// The firmware flow's feedback, for the slot: its bar as the step's progress. Its texts
// are on no screen and nothing waits; what went wrong comes back in the flow's result.
class StepReport : public QuietUpgradeReport {
  public:
    explicit StepReport(ProvisionObserver& observer) : observer_(observer) {}
    void SetProgress(int range, int position) override {
        if (range > 1) {
            observer_.StepProgress(position, range);
        }
    }

  private:
    ProvisionObserver& observer_;
};

// "S2.1 -> S2.2" or "encoder 1.0 -> 1.1, modulator 1.0 -> 1.1": what an upgrade rewrites.
std::string DescribeDue(const UpgradePlan& plan, int software) {
    if (plan.imageRoute) {
        return SoftwareText(software) + " -> " + SoftwareText(plan.image.version);
    }
    std::string text;
    for (int i = 0; i < plan.package.count; ++i) {
        const ModuleEntry& e = plan.package.entries[static_cast<size_t>(i)];
        if (!e.NeedsUpgrade) {
            continue;
        }
        const std::string installed =
            e.InstalledVersion ? SoftwareText(*e.InstalledVersion).substr(1) : "unreadable";
        text += (text.empty() ? "" : ", ") + e.DisplayName + " " + installed + " -> " +
                SoftwareText(e.Version).substr(1);
    }
    return text;
}

// "Encoder, Modulator": the modules of plan's package whose header the unit did not
// answer whole.
std::string UnreadModules(const UpgradePlan& plan) {
    std::vector<std::string> unread;
    for (int i = 0; !plan.imageRoute && i < plan.package.count; ++i) {
        const ModuleEntry& e = plan.package.entries[static_cast<size_t>(i)];
        if (e.HeaderRead != StepOutcome::Accepted && e.HeaderRead != StepOutcome::Refused) {
            unread.push_back(e.DisplayName);
        }
    }
    return Joined(unread, ", ");
}

}  // namespace

StepResult Provisioner::Firmware() {
    if (!setup_.recipe.firmware) {
        return {StepVerdict::Skipped, "the recipe names no firmware"};
    }
    StepReport report(observer_);
    UpgradeRequest request;
    FirmwareContext context{Link(), request, *setup_.recipe.firmware, 0, report};
    const UpgradePlan plan = PlanFirmwareUpgrade(context);
    if (plan.package.unitLost) {
        return Lost("the unit stopped answering while its modules were read");
    }
    if (!plan.imageRoute && plan.package.noPackage) {
        // The recipe names the folder to upgrade from: it must hold this unit's package.
        return {StepVerdict::Failed,
                HardwareFolderPath(*setup_.recipe.firmware, Link().HardwareVersion).string() +
                    " does not exist: the firmware folder holds no package for hardware " +
                    std::to_string(Link().HardwareVersion)};
    }
    if (plan.PackageBroken()) {
        return {StepVerdict::Failed,
                "the firmware package failed its checks: " + Joined(plan.package.problems, "; ")};
    }
    if (plan.imageRoute && !plan.image.problem.empty()) {
        return {StepVerdict::Failed, plan.image.problem};
    }
    const int before = Link().SoftwareVersion;
    if (!plan.AnythingDue()) {
        return {StepVerdict::Ok,
                SoftwareText(before) + ", nothing newer in " + setup_.recipe.firmware->string()};
    }
    const std::string due = DescribeDue(plan, before);
    if (setup_.check) {
        return {StepVerdict::WouldChange, due};
    }
    const bool restarted = CheckFirmwareUpgrade(context);
    if (!context.problems.empty()) {
        const std::string problems = Joined(context.problems, "; ");
        return context.unitLost ? Lost(problems) : StepResult{StepVerdict::Failed, problems};
    }
    if (!restarted) {
        return {StepVerdict::Failed, "the unit did not take the upgrade " + due};
    }
    if (!line_.WaitForRestart(kComeBackMs)) {
        return Lost("the unit did not come back within " + std::to_string(kComeBackMs / 1000) +
                    " s of its restart");
    }
    record_.softwareAfter = Link().SoftwareVersion;
    FirmwareContext after{Link(), request, *setup_.recipe.firmware, 0, report};
    const UpgradePlan left = PlanFirmwareUpgrade(after);
    if (left.package.unitLost) {
        return Lost("the unit stopped answering while the upgrade " + due + " was checked");
    }
    // A module whose header came back damaged or not at all counts as not due: the
    // upgrade is known to hold only where every module was read.
    if (const std::string unread = UnreadModules(left); !unread.empty()) {
        return {StepVerdict::Failed,
                "the upgrade " + due + " was not verified: " + unread + " could not be read back"};
    }
    if (left.AnythingDue()) {
        return {StepVerdict::Failed,
                "still outdated after the upgrade: " + DescribeDue(left, Link().SoftwareVersion)};
    }
    return {StepVerdict::Changed, due};
}

}  // namespace kq
