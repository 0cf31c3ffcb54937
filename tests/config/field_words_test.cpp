// The settings page's words for configuration values, as kqctl prints them beside the
// codes, and the JSON strings kqctl's --json output is built of.

#include <gtest/gtest.h>

#include "config/ConfigFields.h"
#include "config/FieldWords.h"
#include "text/Json.h"

namespace kq {
namespace {

struct WordCase {
    const char* field;
    int32_t value;
    uint8_t model;
    std::optional<std::string> word;
};

TEST(FieldWords, ThePagesWordForEachKindOfField) {
    const std::vector<WordCase> cases = {
        {"videoStandard", 0, 0x82, "PAL"},
        {"videoStandard", 1, 0x78, "NTSC"},
        {"videoStandard", 2, 0x82, std::nullopt},  // outside the list
        {"videoStandard", -1, 0x82, std::nullopt},
        {"audioBitrate", 1, 0x82, "192 Kb/s"},
        {"audioBitrate", 4, 0x78, "384  Kb/s"},
        {"levelAtt", 29, 0x82, "0dB"},
        {"levelAtt", 28, 0x78, "-1dB"},
        {"levelAtt", 0, 0x82, "-29dB"},
        {"levelAtt", 30, 0x82, std::nullopt},
        {"pictureFormat", 0, 0x82, "16/9"},  // the lists differ between the models
        {"pictureFormat", 0, 0x78, "4/3"},
        {"lcnMode", 2, 0x82, "NORDIG"},
        {"lcnMode", 2, 0x78, std::nullopt},
        {"defaultCountry", 4, 0x82, "ESPANOL"},
        {"country", 4, 0x78, "POLSKI"},
        {"bandwidth", 2, 0x78, "8 Mhz"},
        {"guardInterval", 0, 0x82, "1/32"},
        {"frequencyKHz", 474000, 0x82, std::nullopt},  // a number the page shows as is
        {"light", 0, 0x82, std::nullopt},
    };
    for (const WordCase& c : cases) {
        EXPECT_EQ(FieldWord(c.field, c.value, c.model), c.word)
            << c.field << " = " << c.value << " on model " << int{c.model};
    }
}

TEST(FieldWords, EveryListFieldOfTheRecordHasItsWords) {
    // A field renamed in the record without its words would lose them silently.
    for (const char* name : {"videoStandard", "pictureFormat", "videoCodec", "audioCodec",
                             "audioBitrate", "transmissionMode", "constellation", "bandwidth",
                             "codeRate", "guardInterval", "lcnMode", "defaultCountry", "country"}) {
        bool inRecord = false;
        for (const ConfigField& f : ConfigFields())
            inRecord = inRecord || std::string(f.name) == name;
        EXPECT_TRUE(inRecord) << name;
        EXPECT_FALSE(FieldWords(name, 0x82).empty()) << name;
    }
}

TEST(FieldWords, DescribedLinesCarryTheWordAfterTheValue) {
    ConfigRecord record;
    record.levelAtt = 29;
    record.serviceName = u"KQ \"Live\"";
    std::vector<std::string> lines;
    for (const ConfigField& f : ConfigFieldsOf(0x82)) {
        if (std::string(f.name) == "levelAtt" || std::string(f.name) == "serviceName" ||
            std::string(f.name) == "tsId") {
            lines.push_back(DescribeConfigField(f, record, 0x82));
        }
    }
    EXPECT_EQ(lines, (std::vector<std::string>{"levelAtt = 29 (0dB)", "tsId = 0",
                                               "serviceName = \"KQ \\\"Live\\\"\""}));
}

TEST(Json, StringsAreEscaped) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"KQ Live", "\"KQ Live\""},
        {"a\"b", "\"a\\\"b\""},
        {"back\\slash", "\"back\\\\slash\""},
        {"line\nfeed\ttab\rreturn", "\"line\\nfeed\\ttab\\rreturn\""},
        {std::string("nul\0x\x1F", 6), "\"nul\\u0000x\\u001F\""},
        {"caf\xC3\xA9 /", "\"caf\xC3\xA9 /\""},  // UTF-8 and the solidus pass through
    };
    for (const auto& [text, quoted] : cases) {
        EXPECT_EQ(JsonQuote(text), quoted);
    }
}

TEST(Json, MembersKeepTheirOrderAndNest) {
    const std::string inner = JsonArray().Text("x").Raw("1").Str();
    EXPECT_EQ(
        JsonObject().Number("b", -3).Text("a", "t").Bool("c", true).Null("d").Raw("e", inner).Str(),
        "{\"b\": -3, \"a\": \"t\", \"c\": true, \"d\": null, \"e\": [\"x\", 1]}");
    EXPECT_EQ(JsonObject().Str(), "{}");
    EXPECT_EQ(JsonArray().Str(), "[]");
}

}  // namespace
}  // namespace kq
