#pragma once
// What an upgrade check would do now, found without writing anything: the image and
// the unit's version, or the package and what the probe read from each module.

#include "firmware/FirmwarePackage.h"
#include "firmware/UpgradeCheck.h"

namespace kq {

struct UpgradePlan {
    bool imageRoute = false;
    FirmwareImage image;  // image route: the newest usable image (version 0: none)
    bool imageDue = false;
    ModulePackage package;  // module route: entries with NeedsUpgrade as probed
    // Something newer is waiting, or the package itself is broken.
    bool AnythingDue() const;
    bool PackageBroken() const { return !imageRoute && package.errorSeen; }
};

// Sends the probe's reads on the module route and nothing on the image route; honours
// the context's ChecksumBypass, ignores ForcedReload.
UpgradePlan PlanFirmwareUpgrade(FirmwareContext& context);

}  // namespace kq
