#pragma once
// The checks the settings page puts on what the user types, as data: the page runs
// them on its controls, and a configuration that comes from a file runs them before
// anything of it is sent to the unit.

#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "config/ConfigRecord.h"
#include "config/IqTable.h"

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

// The first field of modelCode's layout that fails a check: the ranges and lengths in
// the page's order, then the coded fields in record order, each of which must be one
// of the values of its list on modelCode's page (the words `FieldWord` gives);
// std::nullopt when every field passes.
std::optional<FieldProblem> FirstFieldProblem(const ConfigRecord& rec, uint8_t modelCode);

// The coded fields alone: the first whose value is not one of its list on modelCode's
// page ("bandwidth is 66, not one of its 3 values (0 to 2)").
std::optional<FieldProblem> FirstCodedFieldProblem(const ConfigRecord& rec, uint8_t modelCode);

// IQ calibration rows take the page's frequencies, 47 to 862 MHz.
constexpr int32_t kIqLowestMHz = 47;
constexpr int32_t kIqHighestMHz = 862;

// The first row of table whose frequency lies outside the page's range: "row 3: 0 MHz
// is not between 47 and 862 MHz"; std::nullopt when every row passes.
std::optional<std::string> FirstIqRowProblem(const IqTable& table);

}  // namespace kq
