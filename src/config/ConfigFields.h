#pragma once
// The fields of a ConfigRecord by name, in record order: for listings that people
// compare with diff, and for telling which fields two records disagree on.

#include <span>
#include <string>
#include <vector>

#include "config/ConfigRecord.h"

namespace kq {

struct ConfigField {
    const char* name;
    int32_t ConfigRecord::*number;       // null for a text
    std::u16string ConfigRecord::*text;  // null for a number
    bool in78;                           // the model-0x78 layout carries it
};

std::span<const ConfigField> ConfigFields();

// The fields the layout of modelCode carries, in record order.
std::vector<ConfigField> ConfigFieldsOf(uint8_t modelCode);

// "474000" or "\"KQ Live\"": the value alone, as FormatConfigField writes it.
std::string FormatConfigValue(const ConfigField& field, const ConfigRecord& record);

// "frequencyKHz = 474000" or "serviceName = \"KQ Live\"": texts in UTF-8 between
// quotation marks, with \" \\ and \xNN for control characters.
std::string FormatConfigField(const ConfigField& field, const ConfigRecord& record);

// "videoStandard = 0 (PAL)", "levelAtt = 29 (0dB)": FormatConfigField and, where the
// settings page shows a word for the value, that word in parentheses.
std::string DescribeConfigField(const ConfigField& field, const ConfigRecord& record,
                                uint8_t modelCode);

// The bytes and texts the unit keeps that the page never shows.
bool IsReservedField(const ConfigField& field);

// The fields of modelCode's layout that differ between a and b.
std::vector<ConfigField> DifferingFields(const ConfigRecord& a, const ConfigRecord& b,
                                         uint8_t modelCode);

}  // namespace kq
