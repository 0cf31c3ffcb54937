#pragma once
// One unit through the production line's steps: identify, back up, upgrade the
// firmware, load the configuration with its reference, make it the default, write the
// IQ table, and read everything back. A step that finds the unit already as the recipe
// asks writes nothing; with check, no step writes anything. Every slot of a batch runs
// this on a thread of its own, with a link of its own.

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <map>
#include <string>

#include "link/CXmit.h"
#include "platform/Clock.h"
#include "provision/Recipe.h"
#include "provision/ReferenceList.h"
#include "provision/UnitRecord.h"

namespace kq {

// identify, backup, firmware, configuration, default, iq, verify.
constexpr int kProvisionStepCount = 7;

// What a slot tells as its unit goes through the steps; called on the slot's thread.
class ProvisionObserver {
  public:
    virtual ~ProvisionObserver() = default;
    virtual void StepBegins(int index, int count, const std::string& name) = 0;
    // Bytes of a transfer under way.
    virtual void StepProgress(int64_t done, int64_t total) = 0;
    virtual void StepEnds(const StepRecord& step) = 0;
    // The reference the unit holds or is being given.
    virtual void ReferenceKnown(const std::string& reference) = 0;
};

// The port a unit is on, beyond its link.
class UnitLine {
  public:
    virtual ~UnitLine() = default;
    virtual CXmit& Link() = 0;
    // After the unit was told to restart: closes the port and waits, at most timeoutMs,
    // until the unit answers again on the same device. False when it did not.
    virtual bool WaitForRestart(int timeoutMs) = 0;
    // What went wrong with the device itself ("... disappeared (unplugged?)"), when known.
    virtual std::string Trouble() = 0;
};

struct ProvisionSetup {
    const Recipe& recipe;
    ReferencePool* references = nullptr;  // null without a references list
    // Defaults earlier runs made on model-0x82 units, by reference.
    const std::map<std::u16string, MadeDefault>& defaultsMade;
    std::filesystem::path workingFolder;  // where logos/ is
    std::filesystem::path recordsFolder;  // backups go to its backup/ folder
    std::string backupStem;               // the backup files' names before the extension
    bool check = false;                   // read and tell, write nothing
    const std::atomic<bool>& stop;        // no further step begins once set
    Clock& clock;
    int slot = 0;
};

// Runs the steps on the identified unit of line. Fills record's unit fields, steps,
// verdict and reason; the run, station, times and port are the caller's.
void ProvisionUnit(UnitLine& line, const ProvisionSetup& setup, ProvisionObserver& observer,
                   UnitRecord& record);

}  // namespace kq
