#pragma once
// The checks the settings page puts on what the user types, as data: the page runs
// them on its controls, and a configuration that comes from a file runs them before
// anything of it is sent to the unit.

#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "config/ConfigRecord.h"

namespace kq {

struct RangeCheck {
    const char* name;  // as ConfigFields names it
    int32_t ConfigRecord::*field;
    int32_t low, high;
};

struct LengthCheck {
    const char* name;
    std::u16string ConfigRecord::*field;
    int limit;  // characters
};

std::span<const RangeCheck> ConfigRangeChecks();
// The network and service names, the reference, then the EIT texts: the page's order.
std::span<const LengthCheck> ConfigLengthChecks();

struct FieldProblem {
    std::string field;  // "frequencyKHz"
    std::string rule;   // "must be between 47000 and 862000", "has more than 32 characters"
};

// The first field of modelCode's layout that fails a check, in the page's order;
// std::nullopt when every field passes.
std::optional<FieldProblem> FirstFieldProblem(const ConfigRecord& rec, uint8_t modelCode);

}  // namespace kq
