// What differs between two configurations, as the settings page words it.

#include <gtest/gtest.h>

#include "config/ConfigDiff.h"

namespace kq::test {
namespace {

using Lines = std::vector<std::string>;

// Base is the one starting record both sides copy, so each case's expected lines name only what
// that case changed; levelAtt 29 reads as 0dB and constellation 2 as 64-QAM in the page's words.
ConfigRecord Base() {
    ConfigRecord r;
    r.reference = u"KQ-7";
    r.frequencyKHz = 474000;
    r.constellation = 2;
    r.levelAtt = 29;
    r.serviceName = u"KQ Live";
    r.eitName = u"News";
    return r;
}

TEST(ConfigDiff, OneLineAFieldInThePagesWords) {
    const struct {
        const char* name;
        void (*change)(ConfigRecord&);
        // When true, reserved fields such as opaqueByte3 are reported as well; when false they
        // never appear, as the two reserved cases show.
        bool all;
        Lines lines;
    } cases[] = {
        {"equal", [](ConfigRecord&) {}, false, {}},
        {"number",
         [](ConfigRecord& r) { r.frequencyKHz = 482000; },
         false,
         {"frequencyKHz: 474000 -> 482000"}},
        {"list word",
         [](ConfigRecord& r) { r.constellation = 1; },
         false,
         {"constellation: 64-QAM -> 16-QAM"}},
        {"level", [](ConfigRecord& r) { r.levelAtt = 26; }, false, {"levelAtt: 0dB -> -3dB"}},
        {"out of the list",
         [](ConfigRecord& r) { r.constellation = 9; },
         false,
         {"constellation: 64-QAM -> 9"}},
        {"text quoted",
         [](ConfigRecord& r) { r.serviceName = u"KQ \"2\""; },
         false,
         {"serviceName: \"KQ Live\" -> \"KQ \\\"2\\\"\""}},
        {"record order",
         [](ConfigRecord& r) {
             // The fields are set out of record order on purpose: the expected lines list
             // frequencyKHz before serviceName, so output follows the record, not the order of
             // change.
             r.serviceName = u"B";
             r.frequencyKHz = 490000;
         },
         false,
         {"frequencyKHz: 474000 -> 490000", "serviceName: \"KQ Live\" -> \"B\""}},
        {"reserved hidden", [](ConfigRecord& r) { r.opaqueByte3 = 7; }, false, {}},
        {"reserved with all",
         [](ConfigRecord& r) { r.opaqueByte3 = 7; },
         true,
         {"opaqueByte3: 0 -> 7"}},
    };
    const ConfigRecord from = Base();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ConfigRecord to = Base();
        c.change(to);
        // Both sides carry model 0x82, so no model line appears and each difference is worded with
        // that model's lists.
        EXPECT_EQ(DiffConfigs({from, 0x82}, {to, 0x82}, c.all), c.lines);
    }
}

// Model 0x82 and model 0x78 use different codes for the same words, so the diff must compare what
// each page shows rather than raw codes.
TEST(ConfigDiff, AcrossModelsWhatThePageShowsIsCompared) {
    ConfigRecord from = Base();
    from.pictureFormat = 0;  // 16/9 on model 0x82
    ConfigRecord to = Base();
    // The codes differ (0 against 1), but both read as 16/9, so no pictureFormat line may appear.
    to.pictureFormat = 1;  // 16/9 on model 0x78 too: no difference
    to.country = 0;
    from.country = 0;  // FRENCH on both
    const Lines lines = DiffConfigs({from, 0x82}, {to, 0x78}, false);
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.front(), "model: 0x82 -> 0x78");
    // eitName has a value on 0x82 but none on 0x78, so the diff reports it as going to (none).
    EXPECT_NE(std::find(lines.begin(), lines.end(), "eitName: \"News\" -> (none)"), lines.end());
    for (const std::string& line : lines) {
        EXPECT_EQ(line.find("pictureFormat"), std::string::npos) << line;
        EXPECT_EQ(line.find("country"), std::string::npos) << line;
    }
}

}  // namespace
}  // namespace kq::test
