/*
 * FieldWords finds a field's list by name, the model-independent lists first, then the three that
 * depend on the model code; FieldWord indexes that list by value, while levelAtt gets its label
 * from LevelText instead of a list.
 */
#include "config/FieldWords.h"

namespace kq {
namespace {

struct FixedList {
    std::string_view field;
    Words words;
};

constexpr std::array<FixedList, 9> kFixedLists = {{
    {"videoStandard", kVideoStandardWords},
    {"videoCodec", kVideoCodecWords},
    {"audioCodec", kAudioCodecWords},
    {"audioBitrate", kAudioBitrateWords},
    {"transmissionMode", kTransmissionModeWords},
    {"constellation", kConstellationWords},
    {"bandwidth", kBandwidthWords},
    {"codeRate", kCodeRateWords},
    {"guardInterval", kGuardIntervalWords},
}};

}  // namespace

Words FieldWords(std::string_view fieldName, uint8_t modelCode) {
    for (const FixedList& list : kFixedLists) {
        if (list.field == fieldName) {
            return list.words;
        }
    }
    if (fieldName == "pictureFormat") {
        return PictureFormatWords(modelCode);
    }
    if (fieldName == "lcnMode") {
        return LcnModeWords(modelCode);
    }
    if (fieldName == "defaultCountry" || fieldName == "country") {
        return CountryWords(modelCode);
    }
    // An empty span makes FieldWord return std::nullopt for every value.
    return {};
}

std::optional<std::string> FieldWord(std::string_view fieldName, int32_t value, uint8_t modelCode) {
    if (fieldName == "levelAtt") {
        if (value < 0 || value > 29) {
            return std::nullopt;
        }
        return LevelText(value);
    }
    const Words words = FieldWords(fieldName, modelCode);
    // The value is checked against the list's size before it indexes it: -1 or 5 on a two-item
    // list gives std::nullopt.
    if (value < 0 || static_cast<size_t>(value) >= words.size()) {
        return std::nullopt;
    }
    return words[static_cast<size_t>(value)];
}

std::string LevelText(int32_t levelAtt) {
    // Example: levelAtt 20 gives dB 9 and the text "-9dB"; only 29 gets no minus sign.
    const int32_t dB = 29 - levelAtt;
    return (levelAtt == 29 ? "" : "-") + std::to_string(dB) + "dB";
}

}  // namespace kq
