/*
 * Maps a record field name to the settings page's wording for it, trying in turn the message-table
 * rows, captions fixed in every language, a heading joined with a sub-label, translated phrases,
 * and finally the name itself. DescribeFieldByLabel pairs that label with the value's word or
 * formatted value, and ListFieldsByLabel joins such descriptions.
 */
#include "config/FieldLabels.h"

#include <array>

#include "config/FieldWords.h"
#include "text/MessageTable.h"
#include "text/Phrases.h"

namespace kq {
namespace {

// Message table rows of the page's labels.
constexpr int kRowStandard = 8, kRowPictFormat = 9, kRowLight = 10, kRowContrast = 11,
              kRowSaturation = 12, kRowFreq = 13, kRowTsId = 14, kRowMode = 15, kRowConst = 16,
              kRowBandwidth = 17, kRowFec = 18, kRowGuard = 19, kRowLevel = 20, kRowNetwork = 21,
              kRowOriginalId = 22, kRowId = 23, kRowName = 24, kRowService = 25, kRowLcn = 26,
              kRowPmtPid = 27, kRowVideoPid = 28, kRowAudioPid = 29;

// A label row without its closing colon: "Freq. (kHz) :" reads "Freq. (kHz)".
std::string Bare(std::string text) {
    // Any run of trailing spaces and colons goes, so "Id. :" and "Id.:" both give "Id.".
    while (!text.empty() && (text.back() == ' ' || text.back() == ':')) {
        text.pop_back();
    }
    return text;
}

std::string Row(int row, int language) {
    return Bare(GetMessageText(row, language));
}

// A label under a heading of the page: "Network" and "Id. :" read "Network Id.".
std::string Under(int heading, const std::string& label, int language) {
    // The heading passes through Bare, and sub-labels taken from rows already have, so no colon is
    // carried into the joined label.
    return Row(heading, language) + " " + label;
}

struct RowLabel {
    const char* field;
    int row;
};

// Entries with row -1 are skipped by the lookup, so those fields fall through to the fixed
// captions below.
constexpr std::array<RowLabel, 20> kRowLabels = {{
    {"videoStandard", kRowStandard},
    {"pictureFormat", kRowPictFormat},
    {"light", kRowLight},
    {"contrast", kRowContrast},
    {"saturation", kRowSaturation},
    {"frequencyKHz", kRowFreq},
    {"tsId", kRowTsId},
    {"transmissionMode", kRowMode},
    {"constellation", kRowConst},
    {"bandwidth", kRowBandwidth},
    {"codeRate", kRowFec},
    {"guardInterval", kRowGuard},
    {"levelAtt", kRowLevel},
    {"originalNetworkId", kRowOriginalId},
    {"lcn", kRowLcn},
    {"pmtPid", kRowPmtPid},
    {"videoPid", kRowVideoPid},
    {"audioPid", kRowAudioPid},
    {"defaultCountry", -1},
    {"reference", -1},
}};

}  // namespace

std::string FieldLabel(std::string_view name, int language) {
    for (const RowLabel& l : kRowLabels) {
        // The match compares the characters of name with the entry's field, not pointers.
        if (name == l.field && l.row >= 0) {
            return Row(l.row, language);
        }
    }
    // Captions of the page that have one wording in every language.
    if (name == "reference")
        return "Reference";
    if (name == "defaultCountry")
        return "Def. Country";
    if (name == "logoName")
        return "Logos";
    if (name == "eitName")
        return "E.I.T. Name";
    if (name == "eitText")
        return "E.I.T. Text";
    // The sub-label "Vers." is a fixed string, unlike the Id. and Name rows, so only the heading
    // follows the language.
    if (name == "version")
        return Under(kRowNetwork, "Vers.", language);
    if (name == "networkId")
        return Under(kRowNetwork, Row(kRowId, language), language);
    if (name == "networkName")
        return Under(kRowNetwork, Row(kRowName, language), language);
    if (name == "serviceId")
        return Under(kRowService, Row(kRowId, language), language);
    if (name == "serviceName")
        return Under(kRowService, Row(kRowName, language), language);
    // Controls without a label of their own.
    if (name == "videoCodec")
        return Tr(language, "Video codec");
    if (name == "videoBitrate")
        return Tr(language, "Video bitrate (Kb/s)");
    if (name == "audioCodec")
        return Tr(language, "Audio codec");
    if (name == "audioBitrate")
        return Tr(language, "Audio bitrate");
    if (name == "lcnMode")
        return Tr(language, "L.C.N. mode");
    if (name == "country")
        return Tr(language, "Country");
    // Any name not matched above, such as the opaque fields, is returned as it stands.
    return std::string(name);  // the unit's reserved bytes
}

std::string DescribeFieldByLabel(const ConfigField& field, const ConfigRecord& record,
                                 uint8_t modelCode, int language) {
    // Unlike DescribeConfigField, the word replaces the number instead of following it: levelAtt
    // 29 reads "0dB", not "29"; texts stay quoted.
    std::string value = FormatConfigValue(field, record);
    if (field.number) {
        if (const auto word = FieldWord(field.name, record.*field.number, modelCode)) {
            value = *word;
        }
    }
    return FieldLabel(field.name, language) + " : " + value;
}

std::string ListFieldsByLabel(const std::vector<ConfigField>& fields, const ConfigRecord& record,
                              uint8_t modelCode, int language) {
    std::string list;
    for (const ConfigField& field : fields) {
        // The separator goes only between items; an empty fields list gives an empty string.
        list +=
            (list.empty() ? "" : ", ") + DescribeFieldByLabel(field, record, modelCode, language);
    }
    return list;
}

}  // namespace kq
