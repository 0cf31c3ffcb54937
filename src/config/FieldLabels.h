#pragma once
// The configuration's fields as the settings page labels them, in the language of the
// message table, for what the tool tells a person about them: "Freq. (kHz)",
// "Service Name". A field the page shows without a label of its own goes by a phrase
// ("Video codec"); the unit's reserved bytes go by their record names.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "config/ConfigFields.h"
#include "config/ConfigRecord.h"

namespace kq {

std::string FieldLabel(std::string_view fieldName, int language);

// "Freq. (kHz) : 538000", "Standard : NTSC", "Service Name : \"KQ Live\"": the label and
// the value as the page shows it.
std::string DescribeFieldByLabel(const ConfigField& field, const ConfigRecord& record,
                                 uint8_t modelCode, int language);

// The fields of record, described by their labels, separated by ", ".
std::string ListFieldsByLabel(const std::vector<ConfigField>& fields, const ConfigRecord& record,
                              uint8_t modelCode, int language);

}  // namespace kq
