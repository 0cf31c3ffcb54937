#pragma once
// Writing a configuration as the unit's current one and reading it back, for the
// production line's configuration step.

#include <string>
#include <vector>

#include "config/ConfigFields.h"
#include "config/ConfigRecord.h"
#include "link/CXmit.h"

namespace kq {

struct ConfigWriteResult {
    bool written = false;                // every request accepted and the configuration read back
    std::vector<ConfigField> differing;  // fields read back otherwise than written
    std::string failure;                 // what went wrong when not written
    bool lost = false;                   // the unit stopped answering
    ConfigRecord readBack;
};

// Writes desired (already corrected as the unit needs, encoded as block) as the unit's
// current configuration and reads it back.
ConfigWriteResult WriteCurrentConfig(CXmit& link, const ConfigRecord& desired,
                                     std::span<const uint8_t> block);

}  // namespace kq
