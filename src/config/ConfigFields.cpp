/*
 * Keeps one constant table of every ConfigRecord field in record order, each entry pairing the
 * member's own name with a pointer to that member, numeric or text, and a flag for whether the
 * model-0x78 layout carries it. ConfigFieldsOf filters the table by model code, and the formatting
 * and comparison functions below reach the record's values only through those member pointers. A
 * field added to ConfigRecord therefore shows in listings, descriptions and diffs once it has an
 * entry here.
 */
#include "config/ConfigFields.h"

#include <array>
#include <cstdio>

#include "config/FieldWords.h"
#include "config/Utf8.h"

namespace kq {
namespace {

// Exactly one of the two member pointers is set and the other stays null; every function below
// tells numbers from texts by testing number alone.
constexpr ConfigField Number(const char* name, int32_t ConfigRecord::*member, bool in78 = true) {
    return {name, member, nullptr, in78};
}
constexpr ConfigField Text(const char* name, std::u16string ConfigRecord::*member,
                           bool in78 = true) {
    return {name, nullptr, member, in78};
}

// #f turns the member name into the field's name, so the listed name is the record's own spelling,
// which FieldWords and FieldLabels match as a string.
#define KQ_NUMBER(f) Number(#f, &ConfigRecord::f)
#define KQ_NUMBER82(f) Number(#f, &ConfigRecord::f, false)
#define KQ_TEXT(f) Text(#f, &ConfigRecord::f)
#define KQ_TEXT82(f) Text(#f, &ConfigRecord::f, false)

// The order here is the order of listings and diffs; the 82 forms mark fields the model-0x78
// layout lacks.
constexpr std::array kFields = {
    KQ_TEXT(reference),
    KQ_NUMBER(videoStandard),
    KQ_NUMBER(pictureFormat),
    KQ_NUMBER(light),
    KQ_NUMBER(contrast),
    KQ_NUMBER(saturation),
    KQ_NUMBER82(videoCodec),
    KQ_NUMBER(videoBitrate),
    KQ_NUMBER82(audioCodec),
    KQ_NUMBER(audioBitrate),
    KQ_NUMBER(frequencyKHz),
    KQ_NUMBER(bandwidth),
    KQ_NUMBER(transmissionMode),
    KQ_NUMBER(constellation),
    KQ_NUMBER(codeRate),
    KQ_NUMBER(guardInterval),
    KQ_NUMBER(levelAtt),
    KQ_NUMBER(tsId),
    KQ_NUMBER(version),
    KQ_NUMBER(networkId),
    KQ_NUMBER(originalNetworkId),
    KQ_TEXT(networkName),
    KQ_NUMBER(serviceId),
    KQ_TEXT(serviceName),
    KQ_NUMBER(lcn),
    KQ_NUMBER(lcnMode),
    KQ_NUMBER(pmtPid),
    KQ_NUMBER(videoPid),
    KQ_NUMBER(audioPid),
    KQ_NUMBER(defaultCountry),
    KQ_NUMBER(country),
    KQ_TEXT82(eitName),
    KQ_TEXT82(eitText),
    KQ_TEXT82(logoName),
    KQ_NUMBER(opaqueByte0),
    KQ_NUMBER(opaqueHeaderByte),
    KQ_NUMBER82(opaqueByte1),
    KQ_NUMBER82(opaqueByte2),
    KQ_NUMBER82(opaqueByte3),
    KQ_NUMBER82(opaqueByte4),
    KQ_NUMBER82(opaqueByte5),
    KQ_NUMBER82(opaqueByte6),
    KQ_NUMBER82(opaqueByte7),
    KQ_NUMBER82(opaqueByte8),
    KQ_NUMBER82(opaqueByte9),
    KQ_NUMBER82(opaqueByte10),
    KQ_NUMBER82(opaqueByte11),
    KQ_NUMBER82(opaqueByte12),
    KQ_NUMBER82(opaqueByte13),
    KQ_NUMBER82(opaqueByte14),
    KQ_NUMBER82(opaqueByte15),
    KQ_NUMBER82(opaqueByte16),
    KQ_NUMBER82(opaqueByte17),
    KQ_NUMBER82(opaqueByte18),
    KQ_NUMBER82(opaqueByte19),
    KQ_NUMBER82(opaqueByte20),
    KQ_NUMBER82(opaqueByte21),
    KQ_NUMBER82(opaqueByte22),
    KQ_NUMBER82(opaqueByte23),
    KQ_NUMBER82(opaqueWord1),
    KQ_NUMBER82(opaqueWord2),
    KQ_NUMBER82(opaqueWord3),
    KQ_TEXT82(opaqueText1),
    KQ_TEXT82(opaqueText2),
    KQ_TEXT82(opaqueText3),
    KQ_TEXT82(opaqueText4),
};

#undef KQ_NUMBER
#undef KQ_NUMBER82
#undef KQ_TEXT
#undef KQ_TEXT82

bool Same(const ConfigField& f, const ConfigRecord& a, const ConfigRecord& b) {
    return f.number ? a.*f.number == b.*f.number : a.*f.text == b.*f.text;
}

}  // namespace

std::span<const ConfigField> ConfigFields() {
    return kFields;
}

std::vector<ConfigField> ConfigFieldsOf(uint8_t modelCode) {
    // opaqueHeaderByte is the model-0x78 header's; model 0x82 has no header.
    std::vector<ConfigField> fields;
    for (const ConfigField& f : kFields) {
        const bool header = f.number == &ConfigRecord::opaqueHeaderByte;
        // Model 0x82 takes every entry but opaqueHeaderByte, the in78 ones included; any other
        // code takes exactly the in78 entries, opaqueHeaderByte among them.
        if (modelCode == 0x82 ? !header : f.in78) {
            fields.push_back(f);
        }
    }
    return fields;
}

std::string FormatConfigValue(const ConfigField& field, const ConfigRecord& record) {
    if (field.number) {
        return std::to_string(record.*field.number);
    }
    std::string value = "\"";
    // The text is escaped byte by byte after UTF-8 conversion: bytes from 0x80 up, which belong to
    // multi-byte characters, pass through unchanged, while a tab (0x09) becomes \x09.
    for (const char c : ToUtf8(record.*field.text)) {
        const auto byte = static_cast<unsigned char>(c);
        if (c == '"' || c == '\\') {
            value += '\\';
            value += c;
        } else if (byte < 0x20 || byte == 0x7F) {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\x%02X", byte);
            value += escaped;
        } else {
            value += c;
        }
    }
    return value + '"';
}

std::string FormatConfigField(const ConfigField& field, const ConfigRecord& record) {
    return std::string(field.name) + " = " + FormatConfigValue(field, record);
}

std::string DescribeConfigField(const ConfigField& field, const ConfigRecord& record,
                                uint8_t modelCode) {
    std::string line = FormatConfigField(field, record);
    if (field.number) {
        if (const auto word = FieldWord(field.name, record.*field.number, modelCode)) {
            line += " (" + *word + ")";
        }
    }
    return line;
}

bool IsReservedField(const ConfigField& field) {
    // Reserved is decided by the name prefix alone, so DiffConfigs hides any field whose name
    // starts with opaque unless asked for all.
    return std::string_view(field.name).starts_with("opaque");
}

std::vector<ConfigField> DifferingFields(const ConfigRecord& a, const ConfigRecord& b,
                                         uint8_t modelCode) {
    std::vector<ConfigField> differing;
    // Only fields of modelCode's layout are compared, so a field the layout lacks never counts as
    // differing, whatever its values.
    for (const ConfigField& f : ConfigFieldsOf(modelCode)) {
        if (!Same(f, a, b)) {
            differing.push_back(f);
        }
    }
    return differing;
}

}  // namespace kq
