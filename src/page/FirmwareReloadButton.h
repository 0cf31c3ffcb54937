#pragma once
// The settings page's "Firm. Reload" button (1070): asks the next connection to
// rewrite the firmware whatever the versions, without the package's digest checks.

#include "firmware/UpgradeRequest.h"
#include "page/CSetting.h"

namespace kq {

// Connects the button's click to setting ForcedReload and ChecksumBypass; nothing else.
void WireFirmwareReload(CSetting& page, UpgradeRequest& request);

}  // namespace kq
