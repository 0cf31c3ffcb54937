// The settings page on its own: binding and validation, change notifications, value
// labels, initialisation and the per-unit lists. Controls are driven directly.

#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QDir>
#include <QFile>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPushButton>
#include <QSlider>
#include <QTemporaryDir>

#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "SimLine.h"
#include "SimulatedDesk.h"
#include "page/CSetting.h"
#include "platform/Clock.h"

namespace kq::test {
namespace {

// Each cast helper yields nullptr when the control with that id is not of the asked type, so a
// wrong id fails at the dereference instead of checking an unrelated widget.
QLineEdit* Edit(const CSetting& page, int id) {
    return qobject_cast<QLineEdit*>(page.Control(id));
}
QComboBox* Combo(const CSetting& page, int id) {
    return qobject_cast<QComboBox*>(page.Control(id));
}
QSlider* Slider(const CSetting& page, int id) {
    return qobject_cast<QSlider*>(page.Control(id));
}
// The label is dereferenced without a check, so this helper must only be given ids of QLabel
// controls.
QString LabelText(const CSetting& page, int id) {
    return qobject_cast<QLabel*>(page.Control(id))->text();
}
// Item texts are collected in display order, so one comparison checks both the contents and the
// order of a list.
QStringList Items(const QComboBox* combo) {
    QStringList items;
    for (int i = 0; i < combo->count(); ++i) {
        items << combo->itemText(i);
    }
    return items;
}

// Press and release are delivered synchronously through QApplication::sendEvent, so the widget's
// handlers have run when Key returns; text is the character an edit inserts, empty for navigation
// keys.
void Key(QWidget* target, int key, const QString& text = {}) {
    QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier, text);
    QApplication::sendEvent(target, &press);
    QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier, text);
    QApplication::sendEvent(target, &release);
}

// Only the press reports the left button as held; the release reports no buttons, as a real
// release does, and the global position is mapped from the widget-local point.
void Mouse(QWidget* target, QEvent::Type type, QPoint at) {
    const Qt::MouseButtons held = type == QEvent::MouseButtonPress ? Qt::LeftButton : Qt::NoButton;
    QMouseEvent event(type, at, target->mapToGlobal(at), Qt::LeftButton, held, Qt::NoModifier);
    QApplication::sendEvent(target, &event);
}

// Builds texts of an exact length for the limit checks, e.g. Repeat(u'N', 32) fills the network
// name to the 32 characters its check allows.
std::u16string Repeat(char16_t c, size_t n) {
    return std::u16string(n, c);
}

// Every bound field away from zero and within its limits, for the lists of a 0x82 unit.
ConfigRecord FullRecord() {
    ConfigRecord r;
    // The non-ASCII character makes the push-then-pull round trip cover UTF-16 text beyond ASCII.
    r.reference = u"KQ-REF \u00e9 53";
    r.videoStandard = 1;
    r.pictureFormat = 1;
    r.light = 10;
    r.contrast = 200;
    r.saturation = 255;
    r.videoCodec = 2;
    r.videoBitrate = 12000;
    r.audioCodec = 1;
    r.audioBitrate = 3;
    r.frequencyKHz = 474000;
    r.bandwidth = 2;
    r.transmissionMode = 1;
    r.constellation = 2;
    r.codeRate = 4;
    r.guardInterval = 3;
    r.levelAtt = 17;
    r.tsId = 65535;
    r.version = 31;
    r.networkId = 12;
    r.originalNetworkId = 13;
    // Exactly 32 characters, the most the Network Name check accepts, so the full record passes
    // while sitting on that limit.
    r.networkName = Repeat(u'N', 32);
    r.serviceId = 1;
    r.serviceName = u"Service \"one\"";
    r.lcn = 7;
    r.lcnMode = 2;
    r.pmtPid = 32;
    // 8190 is the top of the range the PMT PID check names, so the video PID sits on that upper
    // bound.
    r.videoPid = 8190;
    r.audioPid = 49;
    // Index 5 selects "POLSKI" in the 0x82 country list, as PushThenPullGivesTheRecordBack checks.
    r.defaultCountry = 5;
    r.eitName = Repeat(u'e', 40);
    // 100 characters is the E.I.T. Text limit, one below the case that fails with 101.
    r.eitText = Repeat(u't', 100);
    return r;
}

class PageTest : public ::testing::Test, protected SimulatedDesk {
  protected:
    // Each test points AppFolder at its own empty temporary directory; the ASSERT stops the test
    // if that directory could not be made.
    void SetUp() override {
        ASSERT_TRUE(folder.isValid());
        settings.AppFolder = folder.path().toStdString();
    }

    // A page as the main dialog creates it, connected to a 0x82 unit with the full record.
    CSetting& Connected() {
        // Lists go in before the record is pushed: combos have no items until a unit is known, so
        // a pushed index would find nothing to select.
        CSetting& p = Created();
        p.ApplyUnitLists(kModel82, 3);
        p.record = FullRecord();
        p.UpdateData(false);
        // Drops whatever the setup recorded, so tests see only the notifications their own actions
        // cause.
        posted.clear();
        return p;
    }
    CSetting& Created() {
        // Each call destroys the previous page, so loops get a fresh page per case and any
        // reference from an earlier call dangles afterwards.
        page = std::make_unique<CSetting>(context, nullptr);
        page->InitSettingsPage();
        return *page;
    }

    // Declared before page so the page is destroyed first and never outlives the folder it was
    // given.
    QTemporaryDir folder;
    std::unique_ptr<CSetting> page;
};

TEST_F(PageTest, StartsShowingTheZeroRecord) {
    const CSetting& p = Created();
    // A freshly initialised page stays hidden until someone shows it.
    EXPECT_TRUE(p.isHidden());
    EXPECT_EQ(p.size(), p.PageSize());
    EXPECT_EQ(Edit(p, 1007)->text(), "0");
    EXPECT_EQ(Edit(p, 1036)->text(), "");
    EXPECT_EQ(Combo(p, 1025)->currentIndex(), 0);
    EXPECT_EQ(Combo(p, 1068)->currentIndex(), -1);  // no items before a unit is known
    // Initialising arms no apply countdown.
    EXPECT_EQ(LastCountdown(), 0);
}

TEST_F(PageTest, PushThenPullGivesTheRecordBack) {
    CSetting& p = Connected();
    const ConfigRecord full = FullRecord();
    // Pushing moves the sliders; that must not pull half-pushed controls back.
    EXPECT_EQ(p.record, full);
    EXPECT_EQ(Edit(p, 1007)->text(), "474000");
    // audioBitrate 3 shows as this item text, with two spaces before the unit.
    EXPECT_EQ(Combo(p, 1025)->currentText(), "320  Kb/s");
    EXPECT_EQ(Combo(p, 1068)->currentText(), "POLSKI");
    EXPECT_EQ(Slider(p, 1034)->value(), 255);

    // Zeroing the record before the pull proves every value comes back from the controls, not from
    // leftovers.
    p.record = ConfigRecord{};
    EXPECT_TRUE(p.UpdateData(true));
    EXPECT_EQ(p.record, full);
    EXPECT_TRUE(dialogs.messages.empty());
}

// codeRate 5 lies beyond the code-rate combo's items: the push clears the selection to -1 and the
// pull stores -1, not the old 5, while lcnMode -1 round-trips unchanged.
TEST_F(PageTest, IndexOutsideTheListClearsTheSelection) {
    CSetting& p = Connected();
    p.record.codeRate = 5;
    p.record.lcnMode = -1;
    p.UpdateData(false);
    EXPECT_EQ(Combo(p, 1013)->currentIndex(), -1);
    EXPECT_TRUE(p.UpdateData(true));
    EXPECT_EQ(p.record.codeRate, -1);
    EXPECT_EQ(p.record.lcnMode, -1);
}

// A failed check never takes the keyboard: no box; the strip names the field by its
// label with the check's words, every failing field is marked until its value
// passes, and the record stops where the data exchange stops.
TEST_F(PageTest, PullTellsTheFirstFailureByItsLabelAndMarksTheFieldsThatFail) {
    struct Case {
        const char* name;
        std::function<void(CSetting&)> act;
        const char* told;  // empty: the pull succeeds
        // Ids of the line edits that must carry the checkFailed property after the pull.
        std::set<int> marked;
        // Edits FullRecord into what the record must hold afterwards: fields transferred before
        // the pull stops take the controls' values, later ones keep FullRecord's.
        std::function<void(ConfigRecord&)> expect;
    };
    // Over-long texts go in through the record and a push, since typing into the edit is capped at
    // its limit (see TextEditsRefuseCharactersBeyondTheirLimit).
    const auto longRecordText = [](std::u16string ConfigRecord::*field, size_t n) {
        return [field, n](CSetting& p) {
            p.record.*field = Repeat(u'x', n);
            p.UpdateData(false);
        };
    };
    // The 32-bit case shows an out-of-range number being stored clamped to 2147483647 before its
    // range check fails, and the over-long texts are likewise stored whole while being told.
    const std::vector<Case> cases = {
        {"an empty integer edit stops the pull",
         [](CSetting& p) {
             Combo(p, 1028)->setCurrentIndex(0);  // transferred before the frequency
             Edit(p, 1007)->clear();
             Edit(p, 1008)->setText("77");  // after it
             // Neither 77 nor NEW reaches the record: expect changes only videoStandard, the one
             // control transferred before the empty frequency stops the pull.
             Edit(p, 1060)->setText("NEW");
         },
         "Freq. (kHz) : Enter an integer.",
         {1007},
         [](ConfigRecord& r) { r.videoStandard = 0; }},
        {"text that does not begin with a number",
         [](CSetting& p) {
             Edit(p, 1024)->setText("100");
             // pmtPid 100 reaches the record even though Audio PID fails, so the PMT PID is
             // transferred before the audio PID.
             Edit(p, 1021)->setText("x12");
         },
         "Audio PID : Enter an integer.",
         {1021},
         [](ConfigRecord& r) { r.pmtPid = 100; }},
        {"blanks around the number and a sign",
         [](CSetting& p) {
             // Leading and trailing blanks, a tab and a sign are accepted: "+12" gives 12 and "-0"
             // gives 0.
             Edit(p, 1007)->setText(" \t500000 ");
             Edit(p, 1008)->setText("+12");
             Edit(p, 1066)->setText("-0");
         },
         "",
         {},
         [](ConfigRecord& r) {
             r.frequencyKHz = 500000;
             r.tsId = 12;
             r.version = 0;
         }},
        {"trailing letters are no number, not a number cut short",
         [](CSetting& p) {
             // Digits followed by anything else fail as a whole rather than being cut short; all
             // three edits are marked, but only the frequency, being the first, is told.
             Edit(p, 1007)->setText("500000kHz");
             Edit(p, 1008)->setText("2x");
             Edit(p, 1066)->setText("1 2");
         },
         "Freq. (kHz) : Enter an integer.",
         {1007, 1008, 1066},
         [](ConfigRecord&) {}},
        {"a pmt pid below 32 while a video pid of 0 is accepted",
         [](CSetting& p) {
             // A value outside its range is still stored (pmtPid 7), and a video PID of 0 passes
             // although it is below 32.
             Edit(p, 1024)->setText("7");
             Edit(p, 1020)->setText("0");
             Edit(p, 1060)->setText("NEW");  // the reference comes after the range checks
         },
         "PMT PID : Enter an integer between 32 and 8190.",
         {1024},
         [](ConfigRecord& r) {
             r.pmtPid = 7;
             r.videoPid = 0;
         }},
        {"only the first failing check is told, every one is marked",
         [](CSetting& p) {
             // Three failures at once: a 33-character name, PMT PID 7 and a frequency 1 below
             // 47000; all three are marked and stored, but only the frequency's message is told.
             p.record.networkName = Repeat(u'n', 33);
             p.UpdateData(false);
             Edit(p, 1024)->setText("7");
             Edit(p, 1007)->setText("46999");
         },
         "Freq. (kHz) : Enter an integer between 47000 and 862000.",
         {1007, 1024, 1036},
         [](ConfigRecord& r) {
             r.pmtPid = 7;
             r.frequencyKHz = 46999;
             r.networkName = Repeat(u'n', 33);
         }},
        {"a number too large for 32 bits",
         [](CSetting& p) { Edit(p, 1022)->setText("4294972296"); },
         "Video bitrate (Kb/s) : Enter an integer between 5000 and 12000.",
         {1022},
         [](ConfigRecord& r) { r.videoBitrate = 2147483647; }},
        {"a network name longer than its edit allows",
         longRecordText(&ConfigRecord::networkName, 40),
         "Network Name : Enter no more than 32 characters.",
         {1036},
         [](ConfigRecord& r) { r.networkName = Repeat(u'x', 40); }},
        {"a reference longer than 53 is taken and told",
         longRecordText(&ConfigRecord::reference, 54),
         "Reference : Enter no more than 53 characters.",
         {1060},
         [](ConfigRecord& r) { r.reference = Repeat(u'x', 54); }},
        {"an event text longer than 100",
         longRecordText(&ConfigRecord::eitText, 101),
         "E.I.T. Text : Enter no more than 100 characters.",
         {1080},
         [](ConfigRecord& r) { r.eitText = Repeat(u'x', 101); }},
    };
    // Collects the numeric object names of line edits flagged checkFailed, and requires each
    // flagged edit to explain itself through a non-empty tool tip.
    const auto markedEdits = [](const CSetting& p) {
        std::set<int> marked;
        for (QLineEdit* edit : p.findChildren<QLineEdit*>()) {
            if (edit->property("checkFailed").toBool()) {
                marked.insert(edit->objectName().toInt());
                EXPECT_FALSE(edit->toolTip().isEmpty());
            }
        }
        return marked;
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh connected page for each case, so marks and record values from the previous case
        // cannot carry over.
        CSetting& p = Connected();
        // Cleared so the strip text compared below comes only from this pull.
        status.outcome.clear();
        c.act(p);
        ConfigRecord expected = FullRecord();
        c.expect(expected);

        const bool ok = p.UpdateData(true);

        // The pull reports success exactly when nothing is told.
        EXPECT_EQ(ok, std::string(c.told).empty());
        EXPECT_TRUE(dialogs.messages.empty()) << "no box takes the keyboard";
        EXPECT_EQ(status.outcome.toStdString(), c.told);
        // The page's own check text must match what the strip shows.
        EXPECT_EQ(p.CheckText().toStdString(), c.told);
        EXPECT_EQ(markedEdits(p), c.marked);
        EXPECT_EQ(p.record, expected);

        // Values that pass take the marks and the strip's text away.
        p.record = FullRecord();
        // A push of passing values, not only a pull, is enough to clear the marks and the strip.
        p.UpdateData(false);
        EXPECT_TRUE(markedEdits(p).empty());
        EXPECT_TRUE(status.outcome.isEmpty()) << status.outcome.toStdString();
    }
}

TEST_F(PageTest, LevelAndValueLabels) {
    struct Case {
        int level;
        const char* text;
    };
    // The label shows levelAtt minus 29 in dB: 29 gives 0dB, 28 gives -1dB, 0 gives -29dB.
    for (const Case& c : {Case{29, "0dB"}, Case{28, "-1dB"}, Case{0, "-29dB"}}) {
        SCOPED_TRACE(c.level);
        CSetting& p = Connected();
        p.record.levelAtt = c.level;
        p.record.light = 1;
        p.record.contrast = 2;
        p.record.saturation = 3;
        p.UpdateData(false);
        // Refreshing fills labels 1057, 1056 and 1055 from light, contrast and saturation (1, 2,
        // 3), and the last countdown armed is then 10.
        p.RefreshValueLabels(true);
        EXPECT_EQ(LabelText(p, 1044), c.text);
        EXPECT_EQ(LabelText(p, 1057), "1");
        EXPECT_EQ(LabelText(p, 1056), "2");
        EXPECT_EQ(LabelText(p, 1055), "3");
        EXPECT_EQ(LastCountdown(), 10);
    }
}

TEST_F(PageTest, ChangesArmTheApplyCountdown) {
    struct Case {
        const char* name;
        std::function<void(CSetting&)> act;
        int countdown;
        int country;  // FullRecord's is 0
    };
    // Countdowns by source: typing, text set by the page and key-driven combo choices arm 3; a
    // slider key arms 10; a combo index or logo text set by code arms nothing. Key_Up on the
    // country combo moves POLSKI at index 5 to index 4 and copies it into record.country at once.
    const std::vector<Case> cases = {
        {"typing in an edit", [](CSetting& p) { Key(Edit(p, 1007), Qt::Key_5, "5"); }, 3, 0},
        {"text put in by the page", [](CSetting& p) { Edit(p, 1080)->setText("news"); }, 3, 0},
        {"a combo choice", [](CSetting& p) { Key(Combo(p, 1028), Qt::Key_Up); }, 3, 0},
        {"a combo set by the page", [](CSetting& p) { Combo(p, 1028)->setCurrentIndex(0); }, 0, 0},
        {"the logos combo", [](CSetting& p) { p.SetLogoText("a.dg1"); }, 0, 0},
        {"a slider moved by key", [](CSetting& p) { Key(Slider(p, 1032), Qt::Key_Right); }, 10, 0},
        {"a slider clicked and released",
         [](CSetting& p) {
             QSlider* s = Slider(p, 1015);
             // Clicks 2 pixels inside the right end of the slider, at half its height.
             const QPoint end(s->width() - 2, s->height() / 2);
             Mouse(s, QEvent::MouseButtonPress, end);
             Mouse(s, QEvent::MouseButtonRelease, end);
         },
         3, 0},
        {"the default country", [](CSetting& p) { Key(Combo(p, 1068), Qt::Key_Up); }, 3, 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CSetting& p = Connected();
        // Shown so the widgets have laid-out geometry; the click position above depends on
        // width().
        p.show();
        c.act(p);
        EXPECT_EQ(LastCountdown(), c.countdown);
        EXPECT_EQ(p.record.country, c.country);
        EXPECT_TRUE(dialogs.messages.empty());
    }
}

TEST_F(PageTest, SliderScrollRefreshesItsLabel) {
    CSetting& p = Connected();
    p.show();
    // Right arrow steps light from 10 to 11; the record and its label update at once, without a
    // pull.
    Key(Slider(p, 1032), Qt::Key_Right);
    EXPECT_EQ(p.record.light, 11);
    EXPECT_EQ(LabelText(p, 1057), "11");
    // Level 17 steps to 18, and 18 - 29 gives the -11dB on label 1044.
    Key(Slider(p, 1015), Qt::Key_Right);
    EXPECT_EQ(LabelText(p, 1044), "-11dB");
}

TEST_F(PageTest, ListsAndEnablingFollowTheUnit) {
    struct Case {
        uint8_t model;
        uint8_t hardware;
        QStringList countries, lcnModes, pictureFormats;
        bool codecs, iqList, iqButtons;
    };
    const QStringList countries82 = {"FRENCH",  "ENGLISH", "ITALIAN",
                                     "DEUTSCH", "ESPANOL", "POLSKI"};
    // The 0x78 list puts POLSKI before ESPANOL, so the same country name sits at different indices
    // per model.
    const QStringList countries78 = {"FRENCH",  "ENGLISH", "ITALIAN",
                                     "DEUTSCH", "POLSKI",  "ESPANOL"};
    // Codec controls 1064, 1065, 1079 and 1080 are enabled only for 0x82; list 1075 only for
    // hardware 3; buttons 1076 and 1077 only for 0x78, whatever the hardware.
    const std::vector<Case> cases = {
        {kModel82, 3, countries82, {"EACEM", "ITC", "NORDIG"}, {"16/9", "4/3"}, true, true, false},
        {kModel82, 2, countries82, {"EACEM", "ITC", "NORDIG"}, {"16/9", "4/3"}, true, false, false},
        {kModel78, 3, countries78, {"EACEM", "ITC"}, {"4/3", "16/9"}, false, true, true},
        {kModel78, 2, countries78, {"EACEM", "ITC"}, {"4/3", "16/9"}, false, false, true},
    };
    for (const Case& c : cases) {
        // The model is printed in hex to match how it is written elsewhere, e.g. 0x82.
        SCOPED_TRACE(testing::Message() << std::hex << int{c.model} << " hw " << int{c.hardware});
        CSetting& p = Created();
        // The lists of an earlier unit are replaced, not added to.
        p.ApplyUnitLists(c.model == kModel82 ? kModel78 : kModel82, 3);
        p.ApplyUnitLists(c.model, c.hardware);
        EXPECT_EQ(Items(Combo(p, 1068)), c.countries);
        EXPECT_EQ(Items(Combo(p, 1059)), c.lcnModes);
        EXPECT_EQ(Items(Combo(p, 1029)), c.pictureFormats);
        for (int id : {1064, 1065, 1079, 1080}) {
            EXPECT_EQ(p.Control(id)->isEnabled(), c.codecs) << id;
        }
        EXPECT_EQ(p.Control(1075)->isEnabled(), c.iqList);
        EXPECT_EQ(p.Control(1076)->isEnabled(), c.iqButtons);
        EXPECT_EQ(p.Control(1077)->isEnabled(), c.iqButtons);
    }
}

TEST_F(PageTest, LabelsFollowTheLanguageExceptTheResourceOnes) {
    struct Case {
        int language, id;
        const char* text;
    };
    // 1033, 1043, 1047, 1050 and 1017 change with the language, while 1058, 1063 and 1069 keep
    // their English texts under languages 4 and 5.
    const std::vector<Case> cases = {
        {0, 1033, "Freq. (kHz) :"},   {0, 1048, "Service"},        {4, 1033, "Czest. (khz):"},
        {4, 1043, "TLum. :"},         {1, 1047, "Nom :"},          {1, 1050, "Nom :"},
        {2, 1017, "Formato video :"}, {4, 1067, "Vers. :"},        {4, 1058, "Reference :"},
        {5, 1063, "Logos :"},         {5, 1069, "Def. Country :"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id);
        settings.LanguageIndex = c.language;
        // The language is read when the page is created, so it is set before each Created().
        EXPECT_EQ(LabelText(Created(), c.id), QString::fromUtf8(c.text));
    }
}

TEST_F(PageTest, ManufacturerModeShowsTheLowerFields) {
    for (int mode : {0, 1}) {
        SCOPED_TRACE(mode);
        // Read at creation: mode 0 hides the first group of controls, and the second group stays
        // visible in both modes.
        settings.ManufacturerMode = mode;
        const CSetting& p = Created();
        for (int id : {1058, 1060, 1069, 1068, 1070, 1075}) {
            EXPECT_EQ(p.Control(id)->isHidden(), mode == 0) << id;
        }
        for (int id : {1063, 1078, 1071, 1073, 1074, 1076, 1077}) {
            EXPECT_FALSE(p.Control(id)->isHidden()) << id;
        }
    }
}

TEST_F(PageTest, LogosComboListsTheLogoFilesSorted) {
    struct Case {
        QStringList files;
        QStringList listed;
    };
    // The first case has no logos folder at all (it is made only when there are files), so a
    // missing folder must give an empty list rather than an error.
    const std::vector<Case> cases = {
        {{}, {}},  // no logos folder at all
        {{"notes.txt"}, {}},
        {{"b.dg1", "A.dg1", "c.txt", "d.DG1"}, {"A.dg1", "b.dg1", "d.DG1"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.files.join(' ').toStdString());
        // Each case uses its own application folder in place of the one from SetUp.
        QTemporaryDir app;
        settings.AppFolder = app.path().toStdString();
        if (!c.files.isEmpty()) {
            ASSERT_TRUE(QDir(app.path()).mkdir("logos"));
        }
        // Empty files are enough; only their names are listed. ".DG1" counts like ".dg1", while
        // other extensions are left out.
        for (const QString& name : c.files) {
            QFile file(app.path() + "/logos/" + name);
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        }
        const QComboBox* logos = Combo(Created(), 1078);
        EXPECT_EQ(Items(logos), c.listed);
        EXPECT_EQ(logos->currentIndex(), -1) << "listed, none chosen";
        EXPECT_EQ(logos->currentText(), "");
    }
}

TEST_F(PageTest, TextEditsRefuseCharactersBeyondTheirLimit) {
    CSetting& p = Connected();
    p.show();
    QLineEdit* name = Edit(p, 1036);
    // FullRecord's 32-character name already fills the edit to its limit.
    ASSERT_EQ(name->text().size(), 32);
    EXPECT_EQ(name->cursorPosition(), 0) << "a pushed text shows from its beginning";
    Key(name, Qt::Key_End);
    // At the limit, a typed character is refused.
    Key(name, Qt::Key_X, "x");
    EXPECT_EQ(name->text().size(), 32);
    // Backspace frees one place, so the following y fits: 31 N's and a y.
    Key(name, Qt::Key_Backspace);
    Key(name, Qt::Key_Y, "y");
    EXPECT_EQ(name->text(), QString(31, 'N') + "y");

    // A longer name from a decoded block is shown whole and can only be shortened.
    p.record.networkName = Repeat(u'L', 40);
    p.UpdateData(false);
    EXPECT_EQ(name->text(), QString(40, 'L'));
    Key(name, Qt::Key_End);
    Key(name, Qt::Key_Z, "z");
    // Still over the limit at 40 characters, so z is refused, while Backspace shortens the text to
    // 39.
    EXPECT_EQ(name->text(), QString(40, 'L'));
    Key(name, Qt::Key_Backspace);
    EXPECT_EQ(name->text(), QString(39, 'L'));
}

// Return, Enter and Escape on any of these controls must neither close the dialog, hide the page
// nor click the dialog's default OK or the page's button 1071.
TEST_F(PageTest, EnterAndEscapeDoNothing) {
    QDialog dialog;
    int accepted = 0;
    auto* ok = new QPushButton("OK", &dialog);
    ok->setDefault(true);
    QObject::connect(ok, &QPushButton::clicked, [&accepted] { ++accepted; });
    // Parented to the dialog, which owns and destroys it.
    auto* p = new CSetting(context, &dialog);
    p->InitSettingsPage();
    p->ApplyUnitLists(kModel82, 3);
    QObject::connect(qobject_cast<QPushButton*>(p->Control(1071)), &QPushButton::clicked,
                     [&accepted] { ++accepted; });
    // Typed text sits in the logos combo's edit, where Enter could add it as an item.
    p->SetLogoText("typed.dg1");
    dialog.show();
    p->show();
    // The ids cover edits, combos, a slider, a push button and list 1075.
    for (int id : {1007, 1036, 1028, 1078, 1032, 1071, 1075}) {
        for (int key : {Qt::Key_Return, Qt::Key_Enter, Qt::Key_Escape}) {
            SCOPED_TRACE(testing::Message() << id << " key " << key);
            Key(p->Control(id), key);
            EXPECT_TRUE(dialog.isVisible());
            EXPECT_TRUE(p->isVisible());
            EXPECT_EQ(accepted, 0);
        }
    }
    EXPECT_EQ(Combo(*p, 1078)->count(), 0);  // Enter does not add the typed name
    EXPECT_TRUE(dialogs.messages.empty());
}

TEST_F(PageTest, TabOrder) {
    const CSetting& p = Created();
    const std::vector<int> expected = {1007, 1008, 1010, 1011, 1012, 1013, 1014, 1018, 1019, 1020,
                                       1021, 1022, 1024, 1025, 1026, 1015, 1028, 1029, 1030, 1032,
                                       1034, 1035, 1036, 1060, 1061, 1066, 1068, 1070, 1071, 1073,
                                       1074, 1059, 1075, 1076, 1077, 1078, 1064, 1065, 1079, 1080};
    std::vector<int> order;
    QWidget* first = p.Control(expected.front());
    QWidget* w = first;
    // Walks the focus chain from the first expected control, counting only widgets with numeric
    // names that accept Tab focus; it stops after one lap, or once more ids than expected have
    // been collected.
    do {
        bool numbered = false;
        const int id = w->objectName().toInt(&numbered);
        if (numbered && (w->focusPolicy() & Qt::TabFocus)) {
            order.push_back(id);
        }
        w = w->nextInFocusChain();
    } while (w != first && order.size() <= expected.size());
    EXPECT_EQ(order, expected);
}

}  // namespace
}  // namespace kq::test
