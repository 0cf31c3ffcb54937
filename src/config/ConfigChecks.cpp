#include "config/ConfigChecks.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <vector>

#include "config/ConfigFields.h"

namespace kq {
namespace {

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

constexpr std::array<LengthCheck, 5> kLengths = {{
    {"networkName", &ConfigRecord::networkName, 32},
    {"serviceName", &ConfigRecord::serviceName, 32},
    {"reference", &ConfigRecord::reference, 53},
    {"eitName", &ConfigRecord::eitName, 40},
    {"eitText", &ConfigRecord::eitText, 100},
}};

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
        if (InLayout(layout, r.name) && (value < r.low || value > r.high)) {
            return FieldProblem{r.name, "is " + std::to_string(value) + ", not between " +
                                            std::to_string(r.low) + " and " +
                                            std::to_string(r.high)};
        }
    }
    for (const LengthCheck& l : kLengths) {
        const auto length = std::ssize(rec.*l.field);
        if (InLayout(layout, l.name) && length > l.limit) {
            return FieldProblem{l.name, "has " + std::to_string(length) + " characters, more than " +
                                            std::to_string(l.limit)};
        }
    }
    return std::nullopt;
}

}  // namespace kq
