#pragma once
// What differs between two configurations, a field a line in the settings page's
// words: "frequencyKHz: 474000 -> 482000", "constellation: 64-QAM -> 16-QAM".

#include <cstdint>
#include <string>
#include <vector>

#include "config/ConfigRecord.h"

namespace kq {

struct ConfigSide {
    const ConfigRecord& record;
    uint8_t model;  // the layout it came in: 0x78 or 0x82
};

// One line per differing field, in record order: the page's word for a value that has
// one (a list item, the output level), else the value (texts quoted as in "config
// show"). The reserved bytes only with all. Sides of different models begin with
// "model: 0x82 -> 0x78"; a field only one of them carries reads "(none)" on the other,
// and a field both carry is compared by what the page shows. Empty when they agree.
std::vector<std::string> DiffConfigs(const ConfigSide& from, const ConfigSide& to, bool all);

}  // namespace kq
