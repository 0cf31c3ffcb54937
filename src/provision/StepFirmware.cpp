// The firmware step: the upgrade the tool runs on connecting, then the unit's restart.

#include "firmware/UpgradeCheck.h"
#include "firmware/UpgradePlan.h"
#include "provision/Provisioner.h"

namespace kq {
namespace {

// A unit reboots in seconds; a minute means it will not come back by itself.
constexpr int kComeBackMs = 60000;

// The firmware flow's feedback, for the slot: its bar as the step's progress, its texts
// kept for the record. Nothing waits: the texts are not on a screen.
class StepReport : public UpgradeReport {
  public:
    explicit StepReport(ProvisionObserver& observer) : observer_(observer) {}
    void ShowStatus(const std::string&, int, bool) override {}
    void SetProgress(int range, int position) override {
        if (range > 1) {
            observer_.StepProgress(position, range);
        }
    }
    void EnableMainWindow(bool) override {}
    void ShowMessageBox(const std::string& text) override { boxes.push_back(text); }
    void Beep(int, int) override {}
    std::vector<std::string> boxes;

  private:
    ProvisionObserver& observer_;
};

std::string Joined(const std::vector<std::string>& texts) {
    std::string text;
    for (const std::string& t : texts) {
        text += (text.empty() ? "" : "; ") + t;
    }
    return text;
}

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
    if (plan.PackageBroken()) {
        return {StepVerdict::Failed,
                "the firmware package failed its checks: " + Joined(plan.package.problems)};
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
        const std::string problems = Joined(context.problems);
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
    if (left.AnythingDue()) {
        return {StepVerdict::Failed,
                "still outdated after the upgrade: " + DescribeDue(left, Link().SoftwareVersion)};
    }
    return {StepVerdict::Changed, due};
}

}  // namespace kq
