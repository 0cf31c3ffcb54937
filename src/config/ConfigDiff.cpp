#include "config/ConfigDiff.h"

#include <algorithm>
#include <cstdio>

#include "config/ConfigFields.h"
#include "config/FieldWords.h"

namespace kq {
namespace {

bool Carries(uint8_t model, const ConfigField& field) {
    const auto fields = ConfigFieldsOf(model);
    return std::any_of(fields.begin(), fields.end(), [&](const ConfigField& f) {
        return f.number == field.number && f.text == field.text;
    });
}

// What the page shows for the field: its word where it has one, else the value.
std::string Shown(const ConfigField& field, const ConfigSide& side) {
    if (!Carries(side.model, field)) {
        return "(none)";
    }
    if (field.number) {
        if (const auto word = FieldWord(field.name, side.record.*field.number, side.model)) {
            return *word;
        }
    }
    return FormatConfigValue(field, side.record);
}

std::string ModelText(uint8_t model) {
    char text[8];
    std::snprintf(text, sizeof text, "0x%02X", model);
    return text;
}

}  // namespace

std::vector<std::string> DiffConfigs(const ConfigSide& from, const ConfigSide& to, bool all) {
    std::vector<std::string> lines;
    const bool sameModel = from.model == to.model;
    if (!sameModel) {
        lines.push_back("model: " + ModelText(from.model) + " -> " + ModelText(to.model));
    }
    for (const ConfigField& field : ConfigFields()) {
        if ((!all && IsReservedField(field)) ||
            (!Carries(from.model, field) && !Carries(to.model, field))) {
            continue;
        }
        // Within one layout the stored values decide (two codes may share a word); across
        // layouts only what the page shows can be compared.
        const bool differs =
            sameModel ? FormatConfigValue(field, from.record) != FormatConfigValue(field, to.record)
                      : Shown(field, from) != Shown(field, to);
        if (differs) {
            lines.push_back(std::string(field.name) + ": " + Shown(field, from) + " -> " +
                            Shown(field, to));
        }
    }
    return lines;
}

}  // namespace kq
