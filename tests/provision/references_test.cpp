// References and records: a reference goes to one unit, ever, and what the records
// say was given is never given again.

#include <gtest/gtest.h>

#include "provision/ReferenceList.h"
#include "provision/UnitRecord.h"

namespace kq::test {
namespace {

TEST(ReferenceList, LinesAreCheckedAsAUnitWouldCarryThem) {
    std::vector<std::u16string> list;
    std::string error;
    const struct {
        std::string text;
        const char* error;
    } bad[] = {
        {"A\nB\nA\n", "line 3: \"A\" is on the list twice"},
        {"ok\n" + std::string(54, 'r') + "\n", "line 2"},
        {"caf\xE9\n", "line 1: not UTF-8"},
        {"tab\x01x\n", "cannot carry"},
        {"\xE2\x82\xAC-1\n", "cannot carry"},  // the euro sign has no byte of its own
    };
    for (const auto& c : bad) {
        EXPECT_FALSE(ParseReferenceList(c.text, list, error)) << c.text;
        EXPECT_NE(error.find(c.error), std::string::npos) << error;
    }
    // As Windows' Notepad saves it: a byte order mark first, CR LF line ends.
    ASSERT_TRUE(ParseReferenceList("\xEF\xBB\xBF  KQ-1 \r\n\r\nKQ-2", list, error)) << error;
    EXPECT_EQ(list, (std::vector<std::u16string>{u"KQ-1", u"KQ-2"}));
}

// The pool as slots claim from it: the next one nobody had, a reference the unit already
// holds, a copy of a unit in another slot, a list used up, and a reference that could not
// be written down is not given.
TEST(ReferencePool, GivesEachReferenceOnce) {
    std::vector<std::u16string> written;
    bool journalWorks = true;
    ReferencePool pool({u"A", u"B", u"C", u"D"}, {u"B"},
                       [&](const std::u16string& reference, std::string& why) {
                           if (!journalWorks) {
                               why = "disk full";
                               return false;
                           }
                           written.push_back(reference);
                           return true;
                       });
    ReferenceClaim first = pool.Claim(u"factory", 1, false);
    EXPECT_EQ(first.reference, u"A");
    EXPECT_FALSE(first.kept);
    EXPECT_EQ(pool.Claim(u"factory", 1, false).reference, u"A") << "a retry gets the same";
    const ReferenceClaim kept = pool.Claim(u"C", 2, false);
    EXPECT_EQ(kept.reference, u"C");
    EXPECT_TRUE(kept.kept);
    const ReferenceClaim copy = pool.Claim(u"C", 3, false);
    EXPECT_FALSE(copy.reference);
    EXPECT_NE(copy.error.find("slot 2 holds C"), std::string::npos) << copy.error;
    journalWorks = false;
    const ReferenceClaim unwritten = pool.Claim(u"factory", 3, false);
    EXPECT_FALSE(unwritten.reference);
    EXPECT_EQ(unwritten.error, "disk full");
    journalWorks = true;
    EXPECT_EQ(pool.Claim(u"factory", 3, false).reference, u"D");
    EXPECT_EQ(written, (std::vector<std::u16string>{u"A", u"C", u"D"}));
    pool.Release(1);
    const ReferenceClaim none = pool.Claim(u"factory", 1, false);
    EXPECT_FALSE(none.reference);
    EXPECT_NE(none.error.find("every reference on the list has been given"), std::string::npos);
    EXPECT_EQ(pool.Left(), 0u);
}

TEST(ReferencePool, ACheckPromisesWithoutWritingDown) {
    int written = 0;
    ReferencePool pool({u"A", u"B"}, {}, [&](const std::u16string&, std::string&) {
        ++written;
        return true;
    });
    EXPECT_EQ(pool.Claim(u"x", 1, true).reference, u"A");
    pool.Release(1);
    EXPECT_EQ(pool.Claim(u"x", 2, true).reference, u"B") << "promised once per run";
    EXPECT_EQ(written, 0);
}

TEST(Records, WhatEarlierRunsGaveAndMade) {
    const std::string text =
        R"({"run":"r1","reference":"A","verdict":"PASS","config_sha256":"c1","logo_md5":"L",)"
        R"("steps":[{"name":"default","outcome":"changed"}]})"
        "\n"
        R"({"run":"r2","reference":"B","verdict":"FAIL","config_sha256":"c2","steps":[]})"
        "\n"
        R"({"run":"r3","reference":"C","verdict":"PASS","config_sha256":"c3",)"
        R"("steps":[{"name":"default","outcome":"skipped"}]})"
        "\n"
        R"({"run":"r4","reference":"D","verdi)";  // cut short by a power cut
    const PastRecords past = ParseRecords(text);
    EXPECT_EQ(past.records.size(), 3u);
    EXPECT_EQ(past.references, (std::set<std::u16string>{u"A", u"B", u"C"}));
    ASSERT_EQ(past.problems.size(), 1u);
    EXPECT_EQ(past.problems[0], "line 4: not a record");
    const auto made = DefaultsMade(past);
    ASSERT_EQ(made.size(), 1u) << "only a passing run whose default step made one";
    EXPECT_EQ(made.at(u"A").run, "r1");
    EXPECT_EQ(made.at(u"A").configSha256, "c1");
    EXPECT_EQ(made.at(u"A").logoMd5, "L");
}

}  // namespace
}  // namespace kq::test
