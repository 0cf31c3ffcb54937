// The main window's layout and title as the unit's session connects and loses units,
// and the status strip, against in-process simulated units on a manual clock.

#include <gtest/gtest.h>

#include <algorithm>

#include <QApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QScrollArea>
#include <QScrollBar>
#include <QToolButton>

#include "QtInput.h"
#include "SimLine.h"
#include "SimulatedDesk.h"
#include "app/CKQ300IfaceDlg.h"
#include "app/MessageList.h"
#include "app/MessageTable.h"
#include "config/ConfigCodec.h"
#include "config/IqTable.h"
#include "firmware/UpgradeCheck.h"
#include "page/CInPlaceEdit.h"
#include "page/CIqList.h"

namespace kq::test {
namespace {

class Shell : public ::testing::Test, protected SimulatedDesk {
  protected:
    // The window and its session; the first connect attempt falls due 100 ms later.
    void Start() {
        dialog = std::make_unique<CKQ300IfaceDlg>(
            CKQ300IfaceDlg::Parts{clock, beeper, dialogs, settings});
        dialog->post = context.post;
        dialog->requestQuit = [this](std::optional<ConfigRecord> record, std::u16string logo) {
            return session->RequestQuit(std::move(record), std::move(logo));
        };
        onEvent = [this](const SessionEvent& event) { dialog->OnSessionEvent(event); };
        MakeSession();
        session->checkFirmware = [this](FirmwareContext& c) {
            return checkFirmware ? checkFirmware(c) : CheckFirmwareUpgrade(c);
        };
        dialog->OnInitDialog();
        session->Start();
    }
    int StripHeight() { return dialog->Strip().height(); }
    // A unit that stops answering is dropped: the next poll and supervision tick.
    void LoseTheUnit(sim::SimUnit& unit) {
        unit.faults.silent = true;
        Pass(1200);
        unit.faults.silent = false;
    }

    std::function<bool(FirmwareContext&)> checkFirmware;
    std::unique_ptr<CKQ300IfaceDlg> dialog;
};

TEST_F(Shell, WithoutAUnitAttemptsRepeatEverySecond) {
    Start();
    EXPECT_EQ(dialog->windowTitle(), "KQIFACE 2.1");
    Pass(100);
    EXPECT_EQ(dialog->Strip().Text(), "Waiting connection...");
    EXPECT_EQ(dialog->Strip().TextTimerInterval(), 200);
    EXPECT_FALSE(dialog->Strip().Progress().isHidden());
    EXPECT_EQ(dialog->Strip().Progress().maximum(), 1);
    EXPECT_EQ(dialog->Strip().Progress().value(), 0);
    status.shown.clear();
    Pass(990);
    EXPECT_TRUE(status.shown.empty()) << "the next attempt comes a second later";
    Pass(10);
    EXPECT_EQ(status.shown.size(), 1u);
    EXPECT_TRUE(dialog->Page().isHidden());
    EXPECT_EQ(dialog->windowTitle(), "KQIFACE 2.1");
    EXPECT_EQ(dialog->height(), StripHeight());
    EXPECT_EQ(dialog->Strip().y(), 0);
}

// No unit, and a port this user may not open or that another program holds: the strip
// tells why after "Waiting connection...", in the words kqctl uses, until it changes.
TEST_F(Shell, APortRefusedOrHeldIsToldWhileWaiting) {
    OpenFailure refused = MakeOpenFailure(OpenError::PermissionDenied, "/dev/ttyUSB0");
    refused.owner = "root";
    refused.group = "dialout";
    refused.mode = 0660;
    line.FailOpen(0, refused);
    Start();
    Pass(100);
    const std::string advice = DescribePermission(refused);
    EXPECT_EQ(dialog->Strip().Text().toStdString(), "Waiting connection... " + advice);
    EXPECT_GT(dialog->Strip().TextTimerInterval(), 1000)
        << "the reason stays up until the next attempt";
    Pass(1000);
    EXPECT_EQ(dialog->Strip().Text().toStdString(), "Waiting connection... " + advice);

    sim::SimUnit unit({.model = 0x82, .software = 21, .hardware = 3});
    line.FailOpen(0, MakeOpenFailure(OpenError::Missing, "/dev/ttyUSB0"));
    line.Plug(4, unit);
    line.MarkBusy(4);
    line.SetHolders(4, {{977, "minicom"}});
    Pass(1000);
    EXPECT_EQ(dialog->Strip().Text(),
              "Waiting connection... sim port 4 is busy: held by pid 977 (minicom)");

    // Opened by a program that took no lock (a root cat), which takes the replies.
    unit.faults.silent = true;
    line.Unplug(4);
    line.Plug(5, unit);
    line.SetHolders(5, {{1203, "cat"}});
    Pass(1000);
    EXPECT_EQ(dialog->Strip().Text(),
              "Waiting connection... no reply from sim port 5 within 500 ms; pid 1203 (cat) has "
              "it open too and may be taking the replies");
}

// The adapter pulled while connected: the strip names the device that went away, until
// a unit is found again.
TEST_F(Shell, AnUnpluggedAdapterIsToldAsDisappeared) {
    sim::SimUnit unit({.model = 0x82, .software = 21, .hardware = 3});
    line.Plug(3, unit);
    Start();
    Pass(100);
    ASSERT_TRUE(dialog->Connected());
    line.Unplug(3);
    for (int i = 0; i < 200 && dialog->Connected(); ++i) {
        Pass(10);  // the page's poll finds the port gone, the supervisor drops it
    }
    ASSERT_FALSE(dialog->Connected());
    Pass(100);
    EXPECT_EQ(dialog->Strip().Text(), "Waiting connection... sim port 3 disappeared (unplugged?)");
    Pass(1000);
    EXPECT_EQ(dialog->Strip().Text(), "Waiting connection... sim port 3 disappeared (unplugged?)");

    line.Plug(3, unit);
    Pass(1000);
    ASSERT_TRUE(dialog->Connected());
    EXPECT_EQ(dialog->Strip().Text(), "Hardware connected");
}

TEST_F(Shell, ConnectedTitleAndHeightFollowVersionsAndMode) {
    const struct {
        int manufacturer;
        uint8_t software, hardware;
        const char* title;
    } cases[] = {
        {0, 21, 3, "KQIFACE 2.1 (S2.1H3)"},
        {1, 5, 3, "KQIFACE 2.1 (S0.5H3)"},
        {0, 107, 0, "KQIFACE 2.1 (S10.7H0)"},
    };
    for (const auto& c : cases) {
        settings.ManufacturerMode = c.manufacturer;
        sim::SimUnit unit({.model = 0x82, .software = c.software, .hardware = c.hardware});
        line.Plug(3, unit);
        Start();
        dialog->show();
        Pass(100);
        EXPECT_EQ(dialog->windowTitle(), c.title);
        ASSERT_TRUE(dialog->Connected());
        EXPECT_FALSE(dialog->Page().isHidden());
        const int pageHeight = c.manufacturer ? dialog->Page().PageSize().height()
                                              : dialog->Page().UpperAreaSize().height();
        EXPECT_EQ(dialog->Page().height(), pageHeight);
        EXPECT_EQ(dialog->Strip().y(), pageHeight);
        EXPECT_EQ(dialog->height(), pageHeight + StripHeight());
        EXPECT_EQ(dialog->minimumSize(), dialog->maximumSize()) << "the user cannot resize it";
        EXPECT_FALSE(dialog->windowFlags() & Qt::WindowMinMaxButtonsHint);
        EXPECT_EQ(dialog->Strip().Text(), "Hardware connected");
        EXPECT_EQ(dialog->Strip().TextTimerInterval(), 1000);
        dialog.reset();
        session.reset();
        link.ClosePort();
        line.Unplug(3);
    }
}

TEST_F(Shell, SilentUnitIsDroppedAndFoundAgainOnTheSamePort) {
    sim::SimUnit other({.model = 0x82}), unit({.model = 0x82, .software = 21, .hardware = 3});
    line.Plug(5, other);
    line.Plug(3, unit);
    Start();
    Pass(100);
    ASSERT_TRUE(dialog->Connected());

    unit.faults.silent = true;
    Pass(200);  // the page's poll goes unanswered
    EXPECT_TRUE(dialog->Connected()) << "until the supervisor's next look";
    for (int i = 0; i < 200 && dialog->Connected(); ++i) {
        Pass(10);
    }
    EXPECT_FALSE(dialog->Connected());
    EXPECT_EQ(link.ErrorFlag, 0);
    EXPECT_TRUE(dialog->Page().isHidden());
    EXPECT_EQ(dialog->windowTitle(), "KQIFACE 2.1");
    EXPECT_EQ(dialog->height(), StripHeight());

    unit.faults.silent = false;
    line.ClearAttempts();
    Pass(1100);
    ASSERT_TRUE(dialog->Connected());
    ASSERT_FALSE(line.Attempts().empty());
    EXPECT_EQ(line.Attempts().front(), 3);
    EXPECT_EQ(link.LastPort, 3);
    EXPECT_EQ(dialog->windowTitle(), "KQIFACE 2.1 (S2.1H3)");
}

TEST_F(Shell, ForcedReloadDisconnectsLikeALostLink) {
    sim::SimUnit unit;
    line.Plug(0, unit);
    Start();
    Pass(100);
    ASSERT_TRUE(dialog->Connected());
    qobject_cast<QPushButton*>(dialog->Page().Control(1070))->click();
    Pass(1200);
    EXPECT_FALSE(session->Upgrade().ForcedReload) << "the next connection took it";
    EXPECT_TRUE(dialog->Connected());
}

TEST_F(Shell, ForcedReloadThatRewritesNothingSaysSo) {
    sim::SimUnit unit;  // and no firmware folder: nothing to rewrite
    line.Plug(0, unit);
    Start();
    Pass(100);
    ASSERT_TRUE(dialog->Connected());
    EXPECT_EQ(dialog->Strip().Text(), "Hardware connected");
    qobject_cast<QPushButton*>(dialog->Page().Control(1070))->click();
    Pass(1200);
    ASSERT_TRUE(dialog->Connected());
    EXPECT_FALSE(session->Upgrade().ForcedReload);
    EXPECT_EQ(dialog->Strip().Text(), "Firm. Reload : nothing rewritten");

    LoseTheUnit(unit);  // a later reconnection is an ordinary one
    Pass(1100);
    ASSERT_TRUE(dialog->Connected());
    EXPECT_EQ(dialog->Strip().Text(), "Hardware connected");
}

TEST_F(Shell, RestartAfterFirmwareTransferCountsAsAFailedAttempt) {
    sim::SimUnit unit;
    line.Plug(0, unit);
    checkFirmware = [](FirmwareContext&) { return true; };
    Start();
    Pass(100);
    EXPECT_FALSE(dialog->Connected());
    EXPECT_TRUE(dialog->Page().isHidden());
    EXPECT_EQ(link.PortHandle, nullptr);
    unit.ClearRecords();
    Pass(990);
    EXPECT_TRUE(unit.Requests().empty()) << "the next attempt comes a second later";
    Pass(10);
    EXPECT_FALSE(unit.Requests().empty());
}

TEST_F(Shell, StatusTextsFollowTheLanguage) {
    settings.LanguageIndex = 1;
    sim::SimUnit unit;
    line.Plug(0, unit);
    Start();
    std::vector<QString> shown;
    QObject::connect(&dialog->Strip(), &CInfo::statusShown,
                     [&shown](const QString& text) { shown.push_back(text); });
    Pass(100);
    EXPECT_EQ(shown, (std::vector<QString>{"Attente connection...", "Matériel connecté"}));
}

// In manufacturer mode the window is about 700 px high: on a screen that leaves less,
// the page scrolls inside a window that fits, and the strip stays in view.
TEST_F(Shell, AWindowTooHighForTheScreenScrollsItsPage) {
    settings.ManufacturerMode = 1;
    sim::SimUnit unit;
    line.Plug(0, unit);
    for (const int screenHeight : {600, 2000}) {
        SCOPED_TRACE(screenHeight);
        Start();
        dialog->availableGeometry = [screenHeight] { return QRect(0, 0, 1920, screenHeight); };
        dialog->show();
        Pass(100);
        ASSERT_TRUE(dialog->Connected());
        const int full = dialog->Page().PageSize().height() + StripHeight();
        ASSERT_EQ(screenHeight < full, screenHeight == 600);
        if (screenHeight < full) {
            EXPECT_LE(dialog->frameGeometry().height(), screenHeight);
            EXPECT_EQ(dialog->Strip().y() + StripHeight(), dialog->height());
            auto* area = dialog->findChild<QScrollArea*>();
            ASSERT_NE(area, nullptr);
            EXPECT_TRUE(area->verticalScrollBar()->isVisible());
            EXPECT_EQ(dialog->Page().height(), dialog->Page().PageSize().height())
                << "the whole page, scrolled";
        } else {
            EXPECT_EQ(dialog->height(), full);
        }
        dialog.reset();
        session.reset();
        link.ClosePort();
    }
}

// The small "Waiting connection..." window grows downward when a unit connects: it
// moves up (and left) as far as needed to lie wholly on its screen, every time it
// grows, and the page scrolls only when even the whole screen is too low.
TEST_F(Shell, AGrowingWindowStaysWhollyOnItsScreen) {
    const struct {
        int manufacturer;
        uint8_t model;
        QRect screen;  // what the screen leaves for windows
        QPoint start;  // where the small window stood
    } cases[] = {
        {0, 0x82, {0, 0, 1366, 768}, {508, 345}},  // centred on 1366x768
        {1, 0x82, {0, 0, 1366, 768}, {508, 345}},
        {1, 0x78, {0, 0, 1920, 1040}, {785, 480}},       // 1920x1080 with a 40 px panel
        {1, 0x78, {1366, 24, 1280, 1000}, {2500, 900}},  // a second screen, near its corner
        {1, 0x82, {0, 0, 800, 600}, {100, 500}},         // lower than the window: it scrolls
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.screen.height() + c.manufacturer * 10000);
        settings.ManufacturerMode = c.manufacturer;
        sim::SimUnit unit({.model = c.model});
        line.Plug(2, unit);
        Start();
        dialog->availableGeometry = [&c] { return c.screen; };
        dialog->show();
        dialog->move(c.start);
        for (int round = 0; round < 2; ++round) {  // connected, lost, connected again
            Pass(100);
            ASSERT_TRUE(dialog->Connected());
            EXPECT_TRUE(c.screen.contains(dialog->frameGeometry()))
                << dialog->frameGeometry().x() << "," << dialog->frameGeometry().y() << " "
                << dialog->frameGeometry().width() << "x" << dialog->frameGeometry().height();
            EXPECT_EQ(dialog->Strip().y() + StripHeight(), dialog->height())
                << "the strip is the window's bottom";
            if (c.start.y() + dialog->height() <= c.screen.bottom()) {
                EXPECT_EQ(dialog->pos(), c.start) << "a window that fits stays put";
            }
            LoseTheUnit(unit);
            ASSERT_FALSE(dialog->Connected());
            EXPECT_TRUE(c.screen.contains(dialog->frameGeometry()));
            dialog->move(c.start);  // the user puts it back
            Pass(900);
        }
        dialog.reset();
        session.reset();
        link.ClosePort();
        line.Unplug(2);
    }
}

// Closing right after typing loses nothing: the frequency typed less than a countdown
// before, and the IQ cell the close itself ends, both reach the unit before the window
// goes; meanwhile the strip says what the window waits for.
TEST_F(Shell, ClosingWritesWhatWasTypedLastBeforeTheWindowGoes) {
    settings.ManufacturerMode = 1;
    sim::SimUnit unit({.model = 0x78, .hardware = 3});
    line.Plug(2, unit);
    Start();
    ASSERT_TRUE(ActivateWindow(dialog.get()));
    Pass(100);
    ASSERT_TRUE(dialog->Connected());
    std::vector<QString> shown;
    QObject::connect(&dialog->Strip(), &CInfo::statusShown,
                     [&shown](const QString& text) { shown.push_back(text); });
    auto* frequency = qobject_cast<QLineEdit*>(dialog->Page().Control(1007));
    frequency->setText("538000");
    dialog->Page().OnIqDoubleClick(1, 2);
    auto* list = qobject_cast<CIqList*>(dialog->Page().Control(1075));
    ASSERT_NE(list->OpenEditor(), nullptr);
    TypeText(list->OpenEditor(), "77");
    unit.ClearRecords();

    dialog->close();
    EXPECT_TRUE(dialog->isVisible()) << "not gone while the edit is written";
    EXPECT_TRUE(dialog->Closing());
    Pass(100);
    EXPECT_FALSE(dialog->isVisible()) << "gone once it is written";
    EXPECT_TRUE(session->Ended());
    EXPECT_FALSE(link.PortHandle);
    ConfigRecord held;
    DecodeConfigBlock(unit.Configuration(), 0x78, held);
    EXPECT_EQ(held.frequencyKHz, 538000);
    const std::optional<IqTable> table = DecodeIqBlock(unit.blocks.at(600));
    ASSERT_TRUE(table.has_value());
    EXPECT_EQ(table->rows[1].dAmp, 77);
    EXPECT_NE(std::find(shown.begin(), shown.end(),
                        "Closing when done: the configuration is being written to the unit"),
              shown.end());
}

// While the unit restarts after a default step the window keeps its page in view,
// disabled, and the strip says it restarts, without a gap, until the unit is back; what
// the step left out is told and stays readable once the unit is back.
TEST_F(Shell, WhileTheUnitRestartsThePageStaysAndTheStripSaysSo) {
    settings.ManufacturerMode = 1;
    sim::SimUnit unit({.model = 0x82});
    unit.clock = &clock;
    unit.restartSilenceMs = 2500;
    line.Plug(2, unit);
    Start();
    dialog->show();
    Pass(100);
    ASSERT_TRUE(dialog->Connected());
    const int height = dialog->height();
    dialog->Page().SetLogoText("missing.dg1");  // no such file: the step goes on without it
    qobject_cast<QPushButton*>(dialog->Page().Control(1071))->click();
    Pass(200);
    ASSERT_GT(unit.restarts, 0);
    bool back = false;
    int restarting = 0;  // looks at the window while the unit restarts
    for (int t = 0; t < 4000 && !back; t += 50) {
        Pass(50);
        back = dialog->Connected() && dialog->Page().isEnabled();
        if (!back) {
            ++restarting;
            EXPECT_FALSE(dialog->Page().isHidden()) << t;
            EXPECT_FALSE(dialog->Page().isEnabled()) << t;
            EXPECT_EQ(dialog->height(), height) << "never the empty window";
            EXPECT_EQ(dialog->Strip().Text(), "Rebooting...") << t;
        }
    }
    EXPECT_GT(restarting, 0);
    EXPECT_TRUE(back) << "and back with its page";
    // The logo left out was told before the restart and is still there to read after it.
    dialog->Strip().OnTimer();  // "Hardware connected" has had its time
    EXPECT_TRUE(dialog->Strip().Text().contains("missing.dg1"))
        << dialog->Strip().Text().toStdString();
}

// Each language says the window's own texts in its words: the strip's button, a failed
// check named by the label, and what a close waits for.
TEST_F(Shell, TheStripsTextsComeInEveryLanguage) {
    const char* button[] = {"Messages",  "Messages",   "Messaggi",
                            "Meldungen", "Komunikaty", "Mensajes"};
    const char* check[] = {"Freq. (kHz) : Enter an integer between 47000 and 862000.",
                           "Fréq. (kHz) : Entrez un nombre entier compris entre 47000 et 862000.",
                           "Freq. (kHz) : Immettere un numero intero compreso tra 47000 e 862000.",
                           "Freq. (kHz) : Geben Sie eine ganze Zahl zwischen 47000 und 862000 ein.",
                           "Czest. (khz) : Wprowadź liczbę całkowitą od 47000 do 862000.",
                           "Frec. (kHz) : Introduzca un numero entero entre 47000 y 862000."};
    for (int language = 0; language < 6; ++language) {
        SCOPED_TRACE(language);
        settings.LanguageIndex = language;
        sim::SimUnit unit({.model = 0x82});
        line.Plug(2, unit);
        Start();
        Pass(100);
        ASSERT_TRUE(dialog->Connected());
        auto* messages = dialog->Strip().findChild<QToolButton*>("messages");
        ASSERT_NE(messages, nullptr);
        EXPECT_EQ(messages->text().toStdString(), button[language]);
        qobject_cast<QLineEdit*>(dialog->Page().Control(1007))->setText("5060");
        Pass(600);
        EXPECT_EQ(dialog->Strip().Text().toStdString(), check[language]);
        dialog.reset();
        session.reset();
        link.ClosePort();
        line.Unplug(2);
    }
}

TEST_F(Shell, EnterAndEscapeDoNotCloseTheWindow) {
    Start();
    dialog->show();
    for (const int key : {Qt::Key_Escape, Qt::Key_Return, Qt::Key_Enter}) {
        QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier);
        QApplication::sendEvent(dialog.get(), &press);
        EXPECT_TRUE(dialog->isVisible()) << key;
    }
}

class Strip : public ::testing::Test {
  protected:
    ManualClock clock;
    CInfo strip{clock, nullptr};
};

TEST_F(Strip, LaterTextReplacesEarlierAndTheTimerClearsOnlyTheText) {
    strip.SetProgress(50, 10);
    strip.ShowStatus("first", 3000, false);
    strip.ShowStatus("second", 500, false);
    EXPECT_EQ(strip.Text(), "second");
    EXPECT_EQ(strip.TextTimerInterval(), 500);
    EXPECT_TRUE(strip.isVisible());
    strip.OnTimer();
    EXPECT_EQ(strip.Text(), "");
    EXPECT_FALSE(strip.TextTimerActive());
    EXPECT_TRUE(strip.isVisible());
    EXPECT_EQ(strip.Progress().value(), 10);
}

TEST_F(Strip, WaitingShowBlocksForTheDuration) {
    const uint64_t before = clock.NowMs();
    strip.ShowStatus("Configuration Error", 3000, true);
    EXPECT_EQ(clock.NowMs() - before, 3000u);
    strip.ShowStatus("", 1, false);
    EXPECT_EQ(clock.NowMs() - before, 3000u);
    EXPECT_EQ(strip.TextTimerInterval(), 1);
}

TEST_F(Strip, BarLooksTheSameWhileTheMainWindowIsDisabled) {
    // The image route disables the main window, the module route does not.
    QWidget window;
    CInfo inWindow(clock, &window);
    inWindow.SetProgress(100, 60);
    window.show();
    auto* bar = window.findChild<QProgressBar*>();
    ASSERT_NE(bar, nullptr);
    const QImage enabled = bar->grab().toImage();
    window.setEnabled(false);
    const QImage disabled = bar->grab().toImage();
    EXPECT_FALSE(inWindow.Progress().isEnabled());
    EXPECT_EQ(enabled, disabled);
}

TEST_F(Strip, ProgressRangeZeroHidesAndTheNextRangeShowsAgain) {
    strip.SetProgress(100, 5);
    EXPECT_EQ(strip.Progress().maximum(), 100);
    EXPECT_EQ(strip.Progress().value(), 5);
    strip.SetProgress(100, 60);
    EXPECT_EQ(strip.Progress().value(), 60);
    strip.SetProgress(0, 0);
    EXPECT_TRUE(strip.Progress().isHidden());
    strip.SetProgress(2048, 1);
    EXPECT_FALSE(strip.Progress().isHidden());
    EXPECT_EQ(strip.Progress().maximum(), 2048);
    EXPECT_EQ(strip.Progress().value(), 1);
}

// An outcome stays until the next outcome replaces it: a passing text ("Waiting
// connection..." as a restarted unit is looked for) gives way to it again once its time
// is up.
TEST_F(Strip, AnOutcomeStaysUntilTheNextOneReplacesIt) {
    strip.ShowOutcome("Logo not sent");
    strip.ShowStatus("Waiting connection...", 200, false);
    EXPECT_EQ(strip.Text(), "Waiting connection...");
    strip.OnTimer();
    EXPECT_EQ(strip.Text(), "Logo not sent");
    strip.WithdrawOutcome("something else");
    EXPECT_EQ(strip.Text(), "Logo not sent");
    strip.ShowStatus("Hardware connected", 1000, false);
    strip.ShowOutcome("Default parameters set");
    EXPECT_EQ(strip.Text(), "Default parameters set") << "an outcome shows at once";
    EXPECT_FALSE(strip.TextTimerActive());
    strip.WithdrawOutcome("Default parameters set");
    EXPECT_EQ(strip.Text(), "");
}

// A text longer than a line wraps: the strip grows to show all of it, the bar moves
// below it, and the window grows with the strip, which stays its bottom.
TEST_F(Shell, ALongTextIsShownWholeAndTheWindowGrowsWithTheStrip) {
    Start();
    dialog->show();
    const int oneLine = StripHeight();
    const QString text =
        "Not on the unit (the unit stopped answering before it was written): Freq. (kHz) : "
        "538000, Service Name : \"KQ Live\", Network Name : \"KQ Net\"; the page shows what "
        "the unit holds";
    dialog->Strip().ShowOutcome(text);
    QApplication::processEvents();
    auto* label = dialog->Strip().findChild<QLabel*>("1055");
    ASSERT_NE(label, nullptr);
    EXPECT_EQ(label->text(), text);
    EXPECT_TRUE(label->wordWrap());
    EXPECT_GE(label->height(), label->heightForWidth(label->width())) << "no line cut off";
    EXPECT_GT(StripHeight(), oneLine);
    EXPECT_GE(dialog->Strip().Progress().y(), label->geometry().bottom());
    EXPECT_EQ(dialog->height(), StripHeight()) << "the window follows the strip";
    dialog->Strip().ShowOutcome("");
    QApplication::processEvents();
    EXPECT_EQ(StripHeight(), oneLine);
    EXPECT_EQ(dialog->height(), oneLine);
}

// Every message of the session can be read again, with its time, from the strip: a
// text shown again right after itself is one line with its count.
TEST_F(Strip, EveryMessageIsListedWithItsTime) {
    strip.ShowStatus("Waiting connection...", 200, false);
    strip.ShowStatus("Waiting connection...", 200, false);
    strip.ShowOutcome("Saved: config/site.kqc");
    strip.ShowStatus("Hardware connected", 1000, false);
    MessageList* list = strip.OpenMessages();
    ASSERT_NE(list, nullptr);
    ASSERT_EQ(list->Lines().count(), 3);
    const QRegularExpression time("^\\d\\d:\\d\\d:\\d\\d  ");
    EXPECT_TRUE(time.match(list->Lines().item(0)->text()).hasMatch())
        << list->Lines().item(0)->text().toStdString();
    EXPECT_TRUE(list->Lines().item(0)->text().endsWith(
        QString::fromUtf8("Waiting connection...  (\u00d72)")));
    EXPECT_TRUE(list->Lines().item(1)->text().endsWith("Saved: config/site.kqc"));
    strip.ShowOutcome("Loaded: config/site.kqc");
    EXPECT_EQ(list->Lines().count(), 4) << "an open list follows new messages";
    EXPECT_FALSE(list->isModal());
}

}  // namespace
}  // namespace kq::test
