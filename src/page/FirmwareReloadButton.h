#pragma once
// The settings page's "Firm. Reload" button (1070): asks the next connection to
// rewrite the firmware whatever the versions, without the package's digest checks.

#include <functional>

#include "page/CSetting.h"

namespace kq {

// Connects the button's click to a ForcedReloadIntent for the session; nothing else.
void WireFirmwareReload(CSetting& page, std::function<void(SessionIntent)> post);

}  // namespace kq
