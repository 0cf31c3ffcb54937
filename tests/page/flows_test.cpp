// Reading the unit's configuration into the page and applying edits through the
// unit's session, checked against the requests the simulated unit recorded. The
// session runs on the test's thread with a manual clock.

#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QSlider>

#include "FactoryConfig.h"
#include "QtInput.h"
#include "SimLine.h"
#include "SimulatedDesk.h"
#include "UnitState.h"
#include "config/ConfigCodec.h"
#include "page/CSetting.h"

namespace kq::test {
namespace {

using Bytes = std::vector<uint8_t>;

class Flows : public ::testing::Test, protected ConnectedPage {
  protected:
    void Connect(uint8_t model) {
        ASSERT_TRUE(ConnectPage(std::make_unique<sim::SimUnit>(sim::SimIdentity{.model = model})));
        unit->ClearRecords();
    }
    QLineEdit* Edit(int id) { return qobject_cast<QLineEdit*>(page->Control(id)); }
    std::vector<uint8_t> Commands() const {
        std::vector<uint8_t> codes;
        for (const auto& r : unit->Requests()) codes.push_back(r.command);
        return codes;
    }
    ConfigRecord UnitRecord() const {
        ConfigRecord r;
        DecodeConfigBlock(unit->Configuration(), unit->identity.model, r);
        return r;
    }
};

TEST_F(Flows, ConnectingShowsTheUnitsConfiguration) {
    for (const uint8_t model : {uint8_t{0x82}, uint8_t{0x78}}) {
        Connect(model);
        const ConfigRecord factory = sim::FactoryRecord(model);
        EXPECT_EQ(Edit(1007)->text(), QString::number(factory.frequencyKHz));
        EXPECT_EQ(Edit(1019)->text().toStdU16String(), factory.serviceName);
        EXPECT_EQ(session->ApplyCountdown(), 0);
        EXPECT_TRUE(session->Connected());
        link.ClosePort();
        line.Unplug(1);
    }
}

TEST_F(Flows, EditsCloseTogetherLeadToOneApplyOnTheThirdTickAfterTheLast) {
    Connect(0x82);
    Edit(1007)->setText("482000");
    session->RunDue();
    EXPECT_EQ(session->ApplyCountdown(), 3);
    Ticks(1);
    Edit(1007)->setText("490000");  // 200 ms later
    Ticks(2);
    EXPECT_TRUE(unit->Requests().empty()) << "no poll and no apply while counting down";
    Ticks(1);
    EXPECT_EQ(Commands(), (std::vector<uint8_t>{0x50, 0x70, 0x70})) << "read back twice";
    EXPECT_EQ(UnitRecord().frequencyKHz, 490000);
    EXPECT_EQ(session->ApplyCountdown(), 0);
    Ticks(1);
    EXPECT_EQ(Commands().back(), 0x10) << "idle again: the tick polls";
}

// A user who pauses while typing a frequency, or clears a field before typing anew,
// keeps every key: no box takes the keyboard. The check's words show in the strip with
// the field's label, the field is marked, and nothing goes to the unit until every
// field passes.
TEST_F(Flows, TypingWithPausesKeepsEveryKeyAndSendsNothingWhileAFieldFails) {
    Connect(0x82);
    const ConfigRecord factory = sim::FactoryRecord(0x82);
    QLineEdit* frequency = Edit(1007);
    QLineEdit* tsId = Edit(1008);
    const auto marked = [](QLineEdit* edit) { return edit->property("checkFailed").toBool(); };
    frequency->selectAll();
    PressKey(frequency, Qt::Key_Delete);
    Ticks(4);  // a pause on the empty field
    EXPECT_EQ(status.outcome, "Freq. (kHz) : Enter an integer.");
    TypeText(frequency, "5060");
    Ticks(4);  // a pause on the way to 506000
    EXPECT_EQ(status.outcome, "Freq. (kHz) : Enter an integer between 47000 and 862000.");
    EXPECT_TRUE(marked(frequency));
    TypeText(tsId, "x");  // "2x" in TS Id. is no number either
    Ticks(4);
    EXPECT_TRUE(marked(tsId));
    TypeText(frequency, "00");
    EXPECT_FALSE(marked(frequency)) << "unmarked as soon as it passes";
    EXPECT_EQ(status.outcome, "TS Id. : Enter an integer.") << "the field still failing";
    Ticks(4);
    EXPECT_TRUE(dialogs.messages.empty()) << "no box at any pause";
    EXPECT_EQ(frequency->text(), "506000") << "every key kept";
    for (const auto& r : unit->Requests()) {
        EXPECT_EQ(r.command, 0x10) << "nothing written while a field fails";
    }
    EXPECT_EQ(UnitRecord().frequencyKHz, factory.frequencyKHz);

    PressKey(tsId, Qt::Key_Backspace);
    EXPECT_FALSE(marked(tsId));
    EXPECT_TRUE(status.outcome.isEmpty()) << status.outcome.toStdString();
    Ticks(3);
    EXPECT_EQ(UnitRecord().frequencyKHz, 506000);
    EXPECT_EQ(UnitRecord().tsId, factory.tsId);
}

TEST_F(Flows, BareSliderScrollAppliesOnTheTenthTick) {
    Connect(0x82);
    auto* light = qobject_cast<QSlider*>(page->Control(1032));
    light->setValue(77);  // a scroll with no release notification after it
    session->RunDue();
    EXPECT_EQ(session->ApplyCountdown(), 10);
    Ticks(9);
    EXPECT_TRUE(unit->Requests().empty());
    Ticks(1);
    EXPECT_EQ(Commands(), (std::vector<uint8_t>{0x50, 0x70, 0x70}));
    EXPECT_EQ(UnitRecord().light, 77);
}

TEST_F(Flows, Model78ApplySendsTheBlockSequence) {
    Connect(0x78);
    Edit(1019)->setText("News 24");
    Ticks(3);
    ConfigRecord expected = page->record;
    Bytes block(kConfigBlockSize);
    const uint16_t length = EncodeConfigBlock(expected, 0x78, block).value();
    Bytes write = {0x04};
    write.insert(write.end(), block.begin(), block.begin() + length);
    const std::vector<sim::SimRequest> sequence = {
        {0xC0, {0x00, 0x4E, 0x02}},
        {0xC0, write},
        {0xC0, {0x02}},
        {0xB0, {}},
        {0xC0, {0x01, 0x4E, 0x02}},
        {0xC0, {0x03, 0x00, 0x01}},
        {0xC0, {0x02}},
        {0xC0, {0x01, 0x4E, 0x02}},
        {0xC0, {0x03, 0x00, 0x01}},
        {0xC0, {0x02}},
    };
    EXPECT_EQ(unit->Requests(), sequence) << "written, then read back twice";
    EXPECT_EQ(UnitRecord().serviceName, u"News 24");
    EXPECT_EQ(unit->blockCommits, 1);
}

TEST_F(Flows, Model82ApplySendsTheBlockThenReadsItBack) {
    Connect(0x82);
    Edit(1036)->setText("Regional");
    Ticks(3);
    ASSERT_EQ(unit->Requests().size(), 3u);
    EXPECT_EQ(unit->Requests()[0].command, 0x50);
    EXPECT_EQ(unit->Requests()[0].data, unit->Configuration());
    EXPECT_EQ(unit->Requests()[1], (sim::SimRequest{0x70, {}}));
    EXPECT_EQ(unit->Requests()[2], (sim::SimRequest{0x70, {}}));
    EXPECT_EQ(UnitRecord().networkName, u"Regional");
}

TEST_F(Flows, ChangedStatusReloadsOnModel78Only) {
    for (const uint8_t model : {uint8_t{0x78}, uint8_t{0x82}}) {
        Connect(model);
        sim::FrontPanelNextChannel(*unit);  // the unit raises status 2
        unit->ClearRecords();
        Ticks(1);
        const ConfigRecord factory = sim::FactoryRecord(model);
        if (model == 0x78) {
            EXPECT_EQ(Commands(), (std::vector<uint8_t>{0x10, 0xC0, 0xC0, 0xC0, 0xC0, 0xC0, 0xC0}));
            EXPECT_EQ(Edit(1007)->text(), QString::number(factory.frequencyKHz + 8000));
        } else {
            EXPECT_EQ(Commands(), (std::vector<uint8_t>{0x10}));
            EXPECT_EQ(Edit(1007)->text(), QString::number(factory.frequencyKHz));
        }
        link.ClosePort();
        line.Unplug(1);
    }
}

TEST_F(Flows, UnrecognisedBlockIsReportedAndChangesNothing) {
    Connect(0x78);
    const QString shownBefore = Edit(1007)->text();
    unit->SetConfiguration({'N', 'O', 'P', 'E', 0, 9, 0});
    unit->identity.status = 2;  // read it again
    Ticks(1);
    EXPECT_EQ(beeper.beeps, (std::vector<std::pair<int, int>>{{880, 1000}}));
    ASSERT_FALSE(status.shown.empty());
    EXPECT_EQ(status.shown.back(),
              std::make_pair(QString("Configuration Error"), RecordingStatus::kKept));
    EXPECT_EQ(Edit(1007)->text(), shownBefore);
    EXPECT_EQ(session->ApplyCountdown(), 0);
}

TEST_F(Flows, FailedReadLeavesThePageAsItWas) {
    Connect(0x82);
    const ConfigRecord before = page->record;
    Edit(1036)->setText("Regional");
    unit->faults.refused = {0x70};
    Ticks(3);  // the write goes, the read-back is refused
    EXPECT_EQ(page->record.frequencyKHz, before.frequencyKHz);
    EXPECT_EQ(Edit(1019)->text().toStdU16String(), before.serviceName);
    ASSERT_FALSE(status.shown.empty());
    EXPECT_EQ(status.shown.back().first, QString("the unit refused to send its configuration"));
}

TEST_F(Flows, LostUnitIsNoticedAtTheNextPollAndThePageHidden) {
    Connect(0x82);
    page->show();
    unit->faults.silent = true;
    Ticks(1);
    EXPECT_EQ(link.ErrorFlag, 1);
    Pass(1000);  // the supervisor sees it
    EXPECT_FALSE(session->Connected());
    EXPECT_TRUE(page->isHidden());
}

// Typing that resumes after a pause: the read-back of what was applied in the pause
// must not move the cursor, or "123" would reach the unit as 231.
TEST_F(Flows, TypingThatResumesAfterAPauseStaysWhereTheUserTyped) {
    Connect(0x82);
    ASSERT_TRUE(ActivateWindow(page.get()));
    QLineEdit* ts = Edit(1008);
    ts->setFocus();
    ts->selectAll();
    TypeText(ts, "1");
    Ticks(3);  // applied and read back while the user pauses
    ASSERT_EQ(UnitRecord().tsId, 1);
    EXPECT_EQ(ts->cursorPosition(), 1);
    TypeText(ts, "23");
    EXPECT_EQ(ts->text(), "123");
    Ticks(3);
    EXPECT_EQ(UnitRecord().tsId, 123);
    EXPECT_EQ(ts->text(), "123");
}

// A value the unit changes while the user is in its field shows when the user leaves
// the field, not under the cursor.
TEST_F(Flows, TheUnitsNewValueWaitsUntilTheUserLeavesTheField) {
    Connect(0x78);
    ASSERT_TRUE(ActivateWindow(page.get()));
    QLineEdit* frequency = Edit(1007);
    frequency->setFocus();
    const QString before = frequency->text();
    sim::FrontPanelNextChannel(*unit);  // 8 MHz up, status 2
    Ticks(1);
    EXPECT_EQ(page->record.frequencyKHz, sim::FactoryRecord(0x78).frequencyKHz + 8000);
    EXPECT_EQ(frequency->text(), before) << "not replaced under the user's cursor";
    Edit(1008)->setFocus();
    QApplication::processEvents();
    EXPECT_EQ(frequency->text(), QString::number(page->record.frequencyKHz));
    Ticks(3);
    EXPECT_EQ(UnitRecord().frequencyKHz, page->record.frequencyKHz) << "and nothing was sent";
}

// An edit the unit never got because the line was cut is told once the unit is back,
// naming the value, and the page shows what the unit holds.
TEST_F(Flows, AnEditLostWithTheLineIsToldAfterReconnecting) {
    Connect(0x82);
    Edit(1007)->setText("538000");
    Ticks(1);
    unit->faults.silent = true;  // cut before the write
    Pass(1500);
    ASSERT_FALSE(session->Connected());
    unit->faults.silent = false;
    Pass(1500);
    ASSERT_TRUE(session->Connected());
    bool told = false;
    for (const auto& [text, ms] : status.shown) {
        told = told || (text.contains("Not on the unit") && text.contains("Freq. (kHz) : 538000"));
    }
    EXPECT_TRUE(told);
    EXPECT_EQ(Edit(1007)->text(), QString::number(sim::FactoryRecord(0x82).frequencyKHz));
}

TEST(UnitState, ConfigurationSurvivesARestart) {
    namespace fs = std::filesystem;
    const fs::path folder = fs::temp_directory_path() / ("kqstate-" + std::to_string(getpid()));
    for (const uint8_t model : {uint8_t{0x82}, uint8_t{0x78}}) {
        fs::remove_all(folder);
        std::string error;
        sim::SimUnit first({.model = model});
        ASSERT_TRUE(sim::LoadUnitState(folder, first, error)) << error;
        sim::FrontPanelNextChannel(first);
        ASSERT_TRUE(sim::SaveUnitState(folder, first, error)) << error;

        sim::SimUnit second({.model = model});
        EXPECT_NE(second.Configuration(), first.Configuration());
        ASSERT_TRUE(sim::LoadUnitState(folder, second, error)) << error;
        EXPECT_EQ(second.Configuration(), first.Configuration());
    }
    fs::remove_all(folder);
}

}  // namespace
}  // namespace kq::test
