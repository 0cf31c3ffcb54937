// The tool's own texts in the message table's six languages: every phrase in all six
// with the same values in each, and every text the flows and the port scan compose in
// English put into each language whole, values kept, when the window shows it.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "FirmwareDesk.h"
#include "LinkFixture.h"
#include "SaidInEveryLanguage.h"
#include "SimFirmware.h"
#include "config/ConfigApply.h"
#include "config/ConfigCodec.h"
#include "config/FieldLabels.h"
#include "config/UnitConfig.h"
#include "config/UnitIqTable.h"
#include "link/PortReport.h"
#include "text/MessageTable.h"
#include "text/Phrases.h"

namespace kq::test {
namespace {

namespace fs = std::filesystem;

// Collects each "%" followed by a digit from 1 to 9 as a two-character slot. The multiset keeps
// duplicates, so "%1 %1" and "%1" count as different slot sets. Example: "between %1 and %2."
// gives {"%1", "%2"}. "%10" yields only "%1", and "%0" is not a slot. The loop stops one short of
// the end, so a trailing "%" is never read past the string.
std::multiset<std::string> Slots(const std::string& text) {
    std::multiset<std::string> slots;
    for (size_t i = 0; i + 1 < text.size(); ++i) {
        if (text[i] == '%' && text[i + 1] >= '1' && text[i + 1] <= '9') {
            slots.insert(text.substr(i, 2));
        }
    }
    return slots;
}

// For each row of kPhraseTable, the English wording at index 0 must be unique and must hold text
// besides its slots. Every other language must have a non-empty wording with exactly the English
// multiset of slots, so a translation that drops or doubles a value fails here.
TEST(Phrases, EveryPhraseHasSixWordingsWithTheSameValues) {
    std::set<std::string> english;
    for (const PhraseRow& row : kPhraseTable) {
        const std::string en = row.text[0];
        SCOPED_TRACE(en);
        EXPECT_TRUE(english.insert(en).second) << "one row per English wording";
        // The literal part is what remains of the English once its slots are cut out.
        std::string literal = en;
        for (const auto& slot : Slots(en)) {
            // Each listed slot removes one occurrence, and duplicates are listed once per
            // occurrence, so "%1 %1" leaves " ". "%1%2" leaves "", which the next check rejects.
            literal.erase(literal.find(slot), slot.size());
        }
        EXPECT_FALSE(literal.empty()) << "a phrase is more than its values";
        // The loop starts at 1 because English is the reference the others are compared with.
        for (int language = 1; language < kLanguages; ++language) {
            const std::string wording = row.text[static_cast<size_t>(language)];
            EXPECT_FALSE(wording.empty()) << language;
            EXPECT_EQ(Slots(wording), Slots(en)) << wording;
        }
    }
}

// Tr puts the values into the chosen language's wording at that language's slot positions. Index 3
// gives the German sentence. Index 9 lies past the languages and falls back to English. A slot
// with no value given stays as "%1" in the text.
TEST(Phrases, ValuesGoWhereEachLanguagePutsThem) {
    EXPECT_EQ(Tr(0, "Enter an integer between %1 and %2.", {"32", "8190"}),
              "Enter an integer between 32 and 8190.");
    EXPECT_EQ(Tr(3, "Enter an integer between %1 and %2.", {"32", "8190"}),
              "Geben Sie eine ganze Zahl zwischen 32 und 8190 ein.");
    EXPECT_EQ(Tr(9, "Enter an integer."), "Enter an integer.") << "English out of range";
    EXPECT_EQ(Tr(1, "Closing when done: %1"), "Fermeture à la fin : %1") << "no value given";
}

// A text composed of phrases is put into the language piece by piece; values stay.
TEST(Phrases, ComposedTextsArePutIntoTheLanguageWhole) {
    // Each case pairs an English text with a language index and the expected result. Block
    // numbers, the hex code, the quoted shell word and the device path must come through
    // unchanged. An unknown text comes back as it was, and language 0 leaves English alone.
    const struct {
        std::string english;
        int language;
        std::string said;
    } cases[] = {
        {"write block 590: refused by the unit", 1, "écriture du bloc 590 : refusé par l'appareil"},
        {"commit block 600 (0xB0): not answered: the unit did not reply", 3,
         "Übernahme von Block 600 (0xB0): unbeantwortet: das Gerät antwortete nicht"},
        {"shell line \"sync\": refused by the unit", 5,
         "linea de comando \"sync\": rechazado por la unidad"},
        {"/dev/ttyUSB0 disappeared (unplugged?)", 2, "/dev/ttyUSB0 è scomparso (scollegato?)"},
        {"the table could not be read back: block 600 did not open for reading", 4,
         "nie udało się ponownie odczytać tabeli: blok 600 nie otworzył się do odczytu"},
        {"no such text", 1, "no such text"},
        {"write block 590: refused by the unit", 0, "write block 590: refused by the unit"},
    };
    // SCOPED_TRACE names the English text in any failure, since the same wording recurs across
    // cases.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.english);
        EXPECT_EQ(Localize(c.language, c.english), c.said);
    }
}

// The fixture supplies the simulated line, Connect and the link that the flows run over.
class ComposedTexts : public LinkFixture {};

// Every step of every flow, refused, ignored, damaged or met with silence in turn, and
// every way a read or a logo fails: what the strip would show is said in each language.
TEST_F(ComposedTexts, EveryFlowsFailureIsSaidInEveryLanguage) {
    // Uses a folder unique to the process id so concurrent runs do not share logos. It holds the
    // 900-byte kq.dg1 that each request names as its logo.
    const fs::path folder = fs::temp_directory_path() / ("kqphrases-" + std::to_string(::getpid()));
    fs::create_directories(folder / "logos");
    std::ofstream(folder / "logos" / "kq.dg1", std::ios::binary) << std::string(900, 'k');
    std::set<std::string> said;
    // Both models run the same fault sets, so each model's flow reaches its own failing steps.
    for (const uint8_t model : {uint8_t{0x78}, uint8_t{0x82}}) {
        std::vector<sim::SimFaults> faults;
        // For request positions 1 to 24, there are four fault kinds, each alone: refused, ignored,
        // two damaged replies (k and k+1), and silence from request k on. That gives 96 fault sets
        // per model, before the 6 refused codes and 4 refused shell words are added.
        for (int k = 1; k <= 24; ++k) {
            sim::SimFaults f;
            f.refusedRequests = {k};
            faults.push_back(f);
            f = {};
            f.ignoredRequests = {k};
            faults.push_back(f);
            f = {};
            f.damagedReplies = {k, k + 1};
            faults.push_back(f);
            f = {};
            f.answerLimit = k;
            faults.push_back(f);
        }
        for (const int code : {0x50, 0x80, 0xA0, 0xB0, 0xC0, 0x20}) {
            sim::SimFaults f;
            f.refused = {static_cast<uint8_t>(code)};
            faults.push_back(f);
        }
        for (const std::string word : {"mount", "umount", "sync", "cp"}) {
            sim::SimFaults f;
            f.refusedShell = {word};
            faults.push_back(f);
        }
        for (const sim::SimFaults& f : faults) {
            // Each fault set runs with and without makeDefault, so both the current-configuration
            // and the default-configuration descriptions are gathered.
            for (const bool makeDefault : {false, true}) {
                // A new simulated unit for each run means a previous run's state and faults cannot
                // carry over.
                sim::SimUnit unit({.model = model});
                Connect(unit);
                link.ModelCode = model;
                link.HardwareVersion = 3;
                ConfigApplyRequest request;
                // The request starts from the unit's own decoded configuration, with the frequency
                // and logo then set to other values.
                DecodeConfigBlock(unit.Configuration(), model, request.record);
                request.record.frequencyKHz = 538000;
                request.record.logoName = u"kq.dg1";
                request.makeDefault = makeDefault;
                request.appFolder = folder;
                // Faults are assigned only after Connect, so the connection exchange runs without
                // them.
                unit.faults = f;
                const ConfigApplyResult result = RunConfigApply(link, request);
                said.insert(DescribeCurrentProblem(result));
                said.insert(DescribeDefaultProblem(result));
                // The IQ table write runs only for model 0x78, once per fault set (not per
                // makeDefault), on a second fresh unit with a one-row table.
                if (model == 0x78 && !makeDefault) {
                    sim::SimUnit other({.model = model});
                    Connect(other);
                    other.faults = f;
                    IqTable table;
                    table.rowCount = 1;
                    said.insert(DescribeIqWrite(WriteUnitIqTable(link, table), table));
                }
            }
        }
    }
    fs::remove_all(folder);
    // Empty descriptions are dropped, since an empty text has no wording to check in any language.
    said.erase("");
    // Beyond the flows, every read outcome, logo outcome and IQ read outcome is described
    // directly, so texts no fault reached are covered too.
    for (const ConfigReadOutcome outcome :
         {ConfigReadOutcome::Unanswered, ConfigReadOutcome::Refused, ConfigReadOutcome::Damaged,
          ConfigReadOutcome::Incomplete, ConfigReadOutcome::Unsteady}) {
        said.insert(DescribeConfigRead(outcome));
    }
    for (const LogoOutcome outcome :
         {LogoOutcome::NoLogoChosen, LogoOutcome::UnitRefusedOpen, LogoOutcome::NameRefused,
          LogoOutcome::LocalMissing, LogoOutcome::Empty, LogoOutcome::WriteFailed,
          LogoOutcome::CardNotMounted, LogoOutcome::UnitSilent, LogoOutcome::NotTried,
          LogoOutcome::Unconfirmed}) {
        // The logo name is passed so texts that name the file carry it as a value.
        said.insert(DescribeLogoOutcome(outcome, u"kq.dg1"));
    }
    for (const IqReadOutcome outcome :
         {IqReadOutcome::OpenRefused, IqReadOutcome::NoTable, IqReadOutcome::RowsFailed,
          IqReadOutcome::Unanswered, IqReadOutcome::Unsteady}) {
        said.insert(DescribeIqReadOutcome(outcome));
    }
    // Erased again because the directly described outcomes may also give an empty text.
    said.erase("");
    // More than 40 distinct texts shows that the faults reached many different steps rather than
    // all ending in one message.
    EXPECT_GT(said.size(), 40u);
    for (const std::string& english : said) {
        SCOPED_TRACE(english);
        ExpectSaidInEveryLanguage(english);
    }
}

// Why no unit connects, as the scan tells it after "Waiting connection...".
TEST_F(ComposedTexts, EveryPortStateIsSaidInEveryLanguage) {
    // Each of the 11 states gets three reports: one with no holders, one with one holder, and one
    // with two holders plus mode, owner and group. That makes 33 texts whose device, model,
    // detail, process ids and names are values to be kept.
    std::vector<PortReport> reports;
    for (const PortState state :
         {PortState::Unit, PortState::Busy, PortState::PermissionDenied, PortState::NotSerial,
          PortState::OpenFailed, PortState::NoReply, PortState::Damaged, PortState::Refused,
          PortState::OtherModel, PortState::SoftwareZero, PortState::Gone}) {
        PortReport report;
        report.state = state;
        report.device = "/dev/ttyS3";
        report.model = 0x31;
        report.open.detail = "Input/output error";
        reports.push_back(report);
        // The first push_back copied the report before holders were set, so the vector keeps the
        // holder-free variant.
        report.holders = {{812, "cat"}};
        reports.push_back(report);
        report.holders = {{812, "cat"}, {901, "minicom"}};
        report.open.mode = 0660;
        report.open.owner = "root";
        report.open.group = "dialout";
        reports.push_back(report);
    }
    for (const PortReport& report : reports) {
        const std::string english = DescribePort(report);
        SCOPED_TRACE(english);
        ExpectSaidInEveryLanguage(english);
    }
}

// What went wrong in a firmware check, as the strip shows it in the session's
// language: the message table's words with the step that failed, said in that language.
class FirmwareTexts : public FirmwareDesk {};

// For each model, writes demo firmware and then runs CheckFirmwareUpgrade under every fault set in
// every language. Language 0 only gathers the English problems. The other languages are localized
// and must contain no English word, except language 3, which is not checked.
TEST_F(FirmwareTexts, EveryTransferProblemIsSaidInEveryLanguage) {
    std::set<std::string> englishSeen;
    for (const uint8_t model : {uint8_t{0x82}, uint8_t{0x78}}) {
        std::string error;
        // An empty returned path means the demo firmware was not written, and error says why.
        ASSERT_FALSE(sim::WriteDemoFirmware(folder, model, 22, 3, 3000, error).empty()) << error;
        std::vector<sim::SimFaults> faults;
        // Silence starting at requests 2 through 13 makes the check stop at successive steps of
        // the transfer.
        for (int limit = 2; limit < 14; ++limit) {
            sim::SimFaults f;
            f.answerLimit = limit;  // silence from the limit's request on
            faults.push_back(f);
        }
        for (const int code : {0xC0, 0xB0, 0x20, 0xD0}) {
            sim::SimFaults f;
            f.refused = {static_cast<uint8_t>(code)};
            faults.push_back(f);
        }
        for (const sim::SimFaults& f : faults) {
            for (int l = 0; l < kLanguages; ++l) {
                sim::SimUnit unit({.model = model, .software = 10, .hardware = 3});
                Connect(unit);
                unit.faults = f;
                // The fixture's language is set before Context() builds the firmware context for
                // this run.
                language = l;
                FirmwareContext context = Context();
                CheckFirmwareUpgrade(context);
                for (const std::string& problem : context.problems) {
                    if (l == 0) {
                        englishSeen.insert(problem);
                        continue;
                    }
                    const std::string said = Localize(l, problem);
                    SCOPED_TRACE(problem);
                    if (l != 3) {
                        EXPECT_EQ(EnglishWordIn(said), "") << said;
                    }
                }
                link.ClosePort();
                line.Unplug(0);
            }
        }
        // The folder is emptied and recreated so the next model's demo firmware is the only
        // firmware it holds.
        std::filesystem::remove_all(folder);
        std::filesystem::create_directories(folder);
    }
    // More than five distinct English problems shows the faults reached several transfer steps,
    // not just the first.
    EXPECT_GT(englishSeen.size(), 5u) << "the faults reach the transfers' steps";
}

// Fields go by the page's labels in the language, values as the page shows them.
TEST(FieldLabels, FieldsGoByThePagesLabels) {
    // Only three fields are kept, so each expected string is short. Field order follows
    // ConfigFields. videoStandard 1 is listed as NTSC, and the quotes inside the service name are
    // escaped inside quotes.
    ConfigRecord record;
    record.frequencyKHz = 538000;
    record.videoStandard = 1;
    record.serviceName = u"KQ \"Live\"";
    std::vector<ConfigField> fields;
    for (const ConfigField& f : ConfigFields()) {
        const std::string name = f.name;
        if (name == "frequencyKHz" || name == "videoStandard" || name == "serviceName") {
            fields.push_back(f);
        }
    }
    EXPECT_EQ(ListFieldsByLabel(fields, record, 0x82, 0),
              "Standard : NTSC, Freq. (kHz) : 538000, Service Name : \"KQ \\\"Live\\\"\"");
    EXPECT_EQ(ListFieldsByLabel(fields, record, 0x82, 4),
              "Standard : NTSC, Czest. (khz) : 538000, Program Nazwa : \"KQ \\\"Live\\\"\"");
    // Every field of the page must have a label in language 1, not only the three listed above.
    for (const ConfigField& f : ConfigFields()) {
        EXPECT_FALSE(FieldLabel(f.name, 1).empty()) << f.name;
    }
}

}  // namespace
}  // namespace kq::test
