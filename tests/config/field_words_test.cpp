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

// Texts from a unit or a file name go into JSON lines: whatever their bytes, each line
// stays one line that parses back, texts as they were where they are UTF-8.
TEST(Json, AnyTextMakesOneLineThatParsesBack) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"KQ \"Live\" back\\slash", "KQ \"Live\" back\\slash"},
        {"line\nfeed\ttab\rreturn", "line\nfeed\ttab\rreturn"},
        {std::string("nul\0x\x1F", 6), std::string("nul\0x\x1F", 6)},
        {"caf\xC3\xA9 /", "caf\xC3\xA9 /"},
        // Latin-1 bytes from an old file name: replaced, the rest kept.
        {"caf\xE9.kqc", "caf\xEF\xBF\xBD.kqc"},
    };
    for (const auto& [text, back] : cases) {
        const std::string line = JsonLine(Json{{"b", -3}, {"a", text}, {"c", nullptr}});
        EXPECT_EQ(line.find('\n'), std::string::npos) << line;
        const auto parsed = ParseJson(line);
        ASSERT_TRUE(parsed) << line;
        EXPECT_EQ((*parsed)["a"], back);
        EXPECT_EQ(parsed->begin().key(), "b");  // members keep the order they were added in
    }
    EXPECT_FALSE(ParseJson("{\"a\": 1"));
    EXPECT_FALSE(ParseJson("{} {}"));
}

}  // namespace
}  // namespace kq
