/*
 * Decides, without writing anything, whether an upgrade check has work to do. Units with model
 * code kModel82 take the image route, comparing the folder's image with the unit's software
 * version. Other units take the module route, reading the package for their hardware version and
 * probing each module.
 */
#include "firmware/UpgradePlan.h"

namespace kq {

bool UpgradePlan::AnythingDue() const {
    if (imageRoute) {
        return imageDue;
    }
    for (int i = 0; i < package.count; ++i) {
        if (package.entries[static_cast<size_t>(i)].NeedsUpgrade) {
            return true;
        }
    }
    return false;
}

UpgradePlan PlanFirmwareUpgrade(FirmwareContext& c) {
    UpgradePlan plan;
    // While this sequence is open, an unanswered read makes the package probe's later requests
    // fail at once instead of each waiting out its deadline.
    LinkSequence sequence(c.link);  // a unit that stops answering is not probed further
    plan.imageRoute = c.link.ModelCode == kModel82;
    if (plan.imageRoute) {
        plan.image = FindFirmwareImage(c.firmwareFolder, kImageLabel, c.report);
        // A missing image has version 0, which is never greater than the unit's version, so
        // imageDue stays false.
        plan.imageDue = plan.image.version > c.link.SoftwareVersion;
    } else {
        const auto folder = HardwareFolderPath(c.firmwareFolder, c.link.HardwareVersion);
        plan.package = ReadModulePackage(c.link, folder / "firmware.cfg", folder / "extension.bin",
                                         c.request.ChecksumBypass, c.language, c.report);
    }
    return plan;
}

}  // namespace kq
