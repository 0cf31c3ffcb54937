/*
 * Holds the page's range and length limits as tables of record member pointers, hands them out as
 * spans, and runs them over a record. FirstFieldProblem checks only the fields that the model's
 * layout from ConfigFieldsOf carries. It reports the first failing range, then the first failing
 * length, then whatever FirstCodedFieldProblem finds, which checks each coded field against the
 * size of its word list. FirstIqRowProblem checks calibration rows on their own, against the kIq
 * bounds.
 */
#include "config/ConfigChecks.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <vector>

#include "config/ConfigFields.h"
#include "config/FieldWords.h"

namespace kq {
namespace {

// Both bounds are inclusive. The order of the rows decides which problem is reported first. A name
// that does not match a ConfigFields name is never found by InLayout, so its check never runs.
constexpr std::array<RangeCheck, 12> kRanges = {{
    {"frequencyKHz", &ConfigRecord::frequencyKHz, 47000, 862000},
    {"tsId", &ConfigRecord::tsId, 0, 65535},
    {"version", &ConfigRecord::version, 0, 31},
    {"levelAtt", &ConfigRecord::levelAtt, 0, 29},
    {"originalNetworkId", &ConfigRecord::originalNetworkId, 0, 65535},
    {"networkId", &ConfigRecord::networkId, 0, 65535},
    {"serviceId", &ConfigRecord::serviceId, 0, 65535},
    {"lcn", &ConfigRecord::lcn, 0, 65535},
    {"pmtPid", &ConfigRecord::pmtPid, 32, 8190},
    {"videoPid", &ConfigRecord::videoPid, 0, 8190},
    {"videoBitrate", &ConfigRecord::videoBitrate, 5000, 12000},
    {"audioPid", &ConfigRecord::audioPid, 32, 8190},
}};

// Limits are compared with the element count of the u16string, so each char16_t counts as one
// character.
constexpr std::array<LengthCheck, 5> kLengths = {{
    {"networkName", &ConfigRecord::networkName, 32},
    {"serviceName", &ConfigRecord::serviceName, 32},
    {"reference", &ConfigRecord::reference, 53},
    {"eitName", &ConfigRecord::eitName, 40},
    {"eitText", &ConfigRecord::eitText, 100},
}};

// A linear scan by strcmp, run once per check. A field the model's layout lacks is treated as
// absent and skipped.
bool InLayout(const std::vector<ConfigField>& layout, const char* name) {
    return std::any_of(layout.begin(), layout.end(),
                       [name](const ConfigField& f) { return std::strcmp(f.name, name) == 0; });
}

}  // namespace

std::span<const RangeCheck> ConfigRangeChecks() {
    return kRanges;
}

std::span<const LengthCheck> ConfigLengthChecks() {
    return kLengths;
}

std::optional<FieldProblem> FirstFieldProblem(const ConfigRecord& rec, uint8_t modelCode) {
    const std::vector<ConfigField> layout = ConfigFieldsOf(modelCode);
    for (const RangeCheck& r : kRanges) {
        const int32_t value = rec.*r.field;
        // Example: frequencyKHz 40000 gives "is 40000, not between 47000 and 862000".
        if (InLayout(layout, r.name) && (value < r.low || value > r.high)) {
            return FieldProblem{r.name, "is " + std::to_string(value) + ", not between " +
                                            std::to_string(r.low) + " and " +
                                            std::to_string(r.high)};
        }
    }
    for (const LengthCheck& l : kLengths) {
        const auto length = std::ssize(rec.*l.field);
        if (InLayout(layout, l.name) && length > l.limit) {
            return FieldProblem{l.name, "has " + std::to_string(length) +
                                            " characters, more than " + std::to_string(l.limit)};
        }
    }
    return FirstCodedFieldProblem(rec, modelCode);
}

std::optional<FieldProblem> FirstCodedFieldProblem(const ConfigRecord& rec, uint8_t modelCode) {
    for (const ConfigField& field : ConfigFieldsOf(modelCode)) {
        const Words words = FieldWords(field.name, modelCode);
        // Fields with no word list, or with no numeric member (the texts), have nothing to check
        // here.
        if (words.empty() || field.number == nullptr) {
            continue;
        }
        const int32_t value = rec.*field.number;
        // Valid values are indices into the words. With 3 words, a value of 3 gives "is 3, not one
        // of its 3 values (0 to 2)". A negative value fails as well, and size() - 1 cannot wrap
        // because the list is non-empty.
        if (value < 0 || static_cast<size_t>(value) >= words.size()) {
            return FieldProblem{field.name, "is " + std::to_string(value) + ", not one of its " +
                                                std::to_string(words.size()) + " values (0 to " +
                                                std::to_string(words.size() - 1) + ")"};
        }
    }
    return std::nullopt;
}

std::optional<std::string> FirstIqRowProblem(const IqTable& table) {
    const auto rows = table.Rows();
    for (size_t i = 0; i < rows.size(); ++i) {
        const int32_t mhz = rows[i].frequencyMHz;
        if (mhz < kIqLowestMHz || mhz > kIqHighestMHz) {
            // Rows are numbered from 1 in the message, so index 2 reads as "row 3".
            return "row " + std::to_string(i + 1) + ": " + std::to_string(mhz) +
                   " MHz is not between " + std::to_string(kIqLowestMHz) + " and " +
                   std::to_string(kIqHighestMHz) + " MHz";
        }
    }
    return std::nullopt;
}

}  // namespace kq
