#pragma once
// Inside ProvisionUnit: the state one unit's steps share, and each step, in files of
// their own (StepBackup, StepFirmware, StepConfiguration, StepIq, ProvisionFlow).

#include <optional>
#include <string>
#include <vector>

#include "config/ConfigApply.h"
#include "config/ConfigRecord.h"
#include "config/IqTable.h"
#include "config/UnitConfig.h"
#include "provision/ProvisionFlow.h"

namespace kq {

// What a step found: its outcome in the record's words, and what to tell.
struct StepResult {
    StepVerdict outcome = StepVerdict::Ok;
    std::string message;
    int attempts = 1;
};

class Provisioner {
  public:
    Provisioner(UnitLine& line, const ProvisionSetup& setup, ProvisionObserver& observer,
                UnitRecord& record)
        : line_(line), setup_(setup), observer_(observer), record_(record) {}

    void Run();

  private:
    // Runs one step: tells it, times it, records it. False when the unit's steps end
    // here (it failed, or the run is stopping).
    bool Step(int index, const char* name, StepResult (Provisioner::*body)());

    StepResult Identify();
    StepResult Backup();
    StepResult Firmware();
    StepResult Configuration();
    StepResult Default();
    StepResult Default78();
    StepResult Default82();
    StepResult Iq();
    StepResult Verify();

    // The reference the unit is to hold: from the list, or the unit's own. False with
    // the reason in why.
    bool ChooseReference(const std::u16string& held, std::u16string& chosen, std::string& why);
    // What the core's apply flow is asked: asked_, skipping what the unit holds.
    ConfigApplyRequest ApplyRequest(bool makeDefault) const;
    // Marks the unit as gone and says why, with what is known of the device.
    StepResult Lost(const std::string& what, int attempts = 1);
    // A read of the unit's configuration that brought no block: lost when the unit
    // stopped answering, failed otherwise.
    StepResult ConfigNotRead(ConfigReadOutcome outcome);
    CXmit& Link() { return line_.Link(); }
    // The recipe has the unit's configuration made its default.
    bool DefaultAsked() const { return configAsked_ && setup_.recipe.configuration.has_value(); }
    uint8_t Model() { return Link().ModelCode; }

    UnitLine& line_;
    const ProvisionSetup& setup_;
    ProvisionObserver& observer_;
    UnitRecord& record_;

    bool lost_ = false;             // the unit stopped answering: nothing more is sent
    bool configAsked_ = false;      // the recipe has the unit load a configuration
    bool configUnchanged_ = false;  // the configuration step wrote nothing
    std::string heldConfigSha_;     // then: the digest of the block the unit holds
    ConfigRecord asked_;            // the configuration the unit is to hold
    ConfigRecord desired_;          // and what it reads back as: corrected, decoded again
    std::vector<uint8_t> desiredBlock_;
    std::optional<IqTable> desiredIq_;
};

// "frequencyKHz 474000 -> 602000; levelAtt 29 (0dB) -> 25 (-4dB)": the fields of
// model's layout that differ from what they would become, at most `most` of them.
std::string DescribeChanges(const ConfigRecord& from, const ConfigRecord& to, uint8_t model,
                            std::size_t most = 8);

// The most times one request of a flow went out (a damaged reply sends it once more):
// a step's attempts.
int MostAttempts(const FlowReport& report);

}  // namespace kq
