// The firmware upgrade in the main window: the strip's bar is drawn at every step of a
// transfer that keeps the thread busy, the window is disabled meanwhile, the unit comes
// back with its new version in the title, and "Firm. Reload" forces a rewrite.

#include <gtest/gtest.h>

#include <QApplication>
#include <QEvent>
#include <QProgressBar>
#include <QPushButton>
#include <filesystem>

#include "SimFirmware.h"
#include "SimLine.h"
#include "SimulatedDesk.h"
#include "app/CKQ300IfaceDlg.h"

namespace kq::test {
namespace {

namespace fs = std::filesystem;

// Remembers what the bar showed each time it was painted, and whether the main window
// was enabled then.
class PaintWatch : public QObject {
  public:
    PaintWatch(QProgressBar* bar, QWidget* window) : bar_(bar), window_(window) {
        bar_->installEventFilter(this);
    }
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Paint) {
            painted.emplace_back(bar_->value(), window_->isEnabled());
        }
        return false;
    }
    std::vector<std::pair<int, bool>> painted;

  private:
    QProgressBar* bar_;
    QWidget* window_;
};

class FirmwareInWindow : public ::testing::Test, protected SimulatedDesk {
  protected:
    FirmwareInWindow() {
        firmware = fs::temp_directory_path() / ("kqfwgui-" + std::to_string(::getpid()));
        fs::remove_all(firmware);
        fs::create_directories(firmware);
        settings.FirmwareFolder = firmware;
    }
    ~FirmwareInWindow() override { fs::remove_all(firmware); }

    void Start(uint8_t software) {
        unit =
            std::make_unique<sim::SimUnit>(sim::SimIdentity{.model = 0x82, .software = software});
        unit->clock = &clock;
        line.Plug(2, *unit);
        dialog = std::make_unique<CKQ300IfaceDlg>(
            CKQ300IfaceDlg::Parts{clock, beeper, dialogs, settings});
        dialog->post = context.post;
        onEvent = [this](const SessionEvent& event) { dialog->OnSessionEvent(event); };
        MakeSession();
        dialog->OnInitDialog();
        dialog->show();
        QApplication::processEvents();  // exposed: repaints now draw at once
        session->Start();
    }
    // The first connect attempt, 100 ms after the start.
    void FirstAttempt() { Pass(100); }
    // Connect attempts a second apart, until connected (the unit may be booting).
    bool ConnectWithin(int attempts) {
        for (int i = 0; i < attempts * 100 && !dialog->Connected(); ++i) {
            Pass(10);
        }
        return dialog->Connected();
    }
    int ImageStarts() const {
        int starts = 0;
        for (const auto& r : unit->Requests()) {
            starts += r.command == 0xC0 && r.data == std::vector<uint8_t>{0x00};
        }
        return starts;
    }

    fs::path firmware;
    std::unique_ptr<sim::SimUnit> unit;
    std::unique_ptr<CKQ300IfaceDlg> dialog;
};

TEST_F(FirmwareInWindow, UpgradeOnConnectingShowsItsProgressAndTheNewVersion) {
    std::string error;
    ASSERT_FALSE(sim::WriteDemoFirmware(firmware, 0x82, 22, 3, 5000, error).empty()) << error;
    Start(21);
    auto* bar = dialog->findChild<QProgressBar*>("1000");
    ASSERT_NE(bar, nullptr);
    PaintWatch watch(bar, dialog.get());

    FirstAttempt();
    EXPECT_FALSE(dialog->Connected()) << "the unit restarts: this attempt counts as failed";
    EXPECT_FALSE(link.PortHandle);
    EXPECT_TRUE(dialog->isEnabled());
    EXPECT_EQ(dialog->Strip().Text(), "Rebooting...");
    // Drawn while the window was disabled: empty at the start, then after each block.
    std::vector<int> duringTransfer;
    for (const auto& [value, enabled] : watch.painted) {
        if (!enabled && (duringTransfer.empty() || duringTransfer.back() != value)) {
            duringTransfer.push_back(value);
        }
    }
    EXPECT_EQ(duringTransfer, (std::vector<int>{0, 2048, 4096, 5000}));
    EXPECT_EQ(bar->maximum(), 1) << "range 1, position 0 at the end";

    unit->ClearRecords();
    ASSERT_TRUE(ConnectWithin(5));
    EXPECT_EQ(dialog->windowTitle(), "KQIFACE 2.1 (S2.2H3)");
    EXPECT_EQ(ImageStarts(), 0) << "no second upgrade";
    EXPECT_EQ(dialog->Strip().Text(), "Hardware connected");
}

// A close during a transfer does not cut it: the window says why it stays and closes
// by itself once the unit has its firmware; the port is then given back.
TEST_F(FirmwareInWindow, AClosedWindowWaitsForTheTransferToEnd) {
    std::string error;
    ASSERT_FALSE(sim::WriteDemoFirmware(firmware, 0x82, 22, 3, 5000, error).empty()) << error;
    Start(21);
    dialog->requestQuit = [this](std::optional<ConfigRecord> record, std::u16string logo) {
        return session->RequestQuit(std::move(record), std::move(logo));
    };
    std::vector<QString> shown;
    QObject::connect(&dialog->Strip(), &CInfo::statusShown,
                     [&shown](const QString& text) { shown.push_back(text); });
    bool visibleAfterClose = false;
    unit->observer = [&](const sim::SimRequest& r, std::optional<bool>) {
        if (r.command == 0xC0 && r.data.size() > 4 && r.data[0] == 0x01 && !dialog->Closing()) {
            dialog->close();  // at the first image block
            visibleAfterClose = dialog->isVisible();
        }
    };
    FirstAttempt();
    EXPECT_TRUE(visibleAfterClose) << "not closed in the middle of the transfer";
    EXPECT_TRUE(dialog->Closing());
    EXPECT_EQ(unit->committedImage, sim::MakeImage(22, 5000)) << "the transfer ran to its end";
    EXPECT_FALSE(dialog->isVisible()) << "closed once it was done";
    EXPECT_TRUE(session->Ended());
    EXPECT_FALSE(link.PortHandle);
    bool told = false;
    for (const QString& text : shown) {
        told = told || text ==
                           "Closing when done: the unit's firmware is being checked and "
                           "upgraded";
    }
    EXPECT_TRUE(told) << "the window says why it stays";
}

TEST_F(FirmwareInWindow, AClosedWindowEndsAtOnceWhenNothingIsBeingWritten) {
    Start(22);
    dialog->requestQuit = [this](std::optional<ConfigRecord> record, std::u16string logo) {
        return session->RequestQuit(std::move(record), std::move(logo));
    };
    ASSERT_TRUE(ConnectWithin(1));
    dialog->close();
    EXPECT_FALSE(dialog->isVisible());
    RunSession();
    EXPECT_TRUE(session->Ended());
    EXPECT_FALSE(link.PortHandle) << "the port is given back";
}

TEST_F(FirmwareInWindow, AUnitThatStopsAnsweringInTheCheckIsNotReadFurther) {
    std::string error;
    ASSERT_FALSE(sim::WriteDemoFirmware(firmware, 0x82, 22, 3, 5000, error).empty()) << error;
    Start(21);
    unit->faults.answerLimit = 1;  // the identification, then silence at the image start
    FirstAttempt();
    EXPECT_FALSE(dialog->Connected()) << "no configuration read from a unit that is gone";
    EXPECT_FALSE(link.PortHandle);
    EXPECT_EQ(unit->Requests().back(), (sim::SimRequest{0xC0, {0x00}}))
        << "nothing after the unanswered start";
    EXPECT_EQ(dialog->Strip().Text(), "KQ350SD: the unit stopped answering at image start");

    unit->faults.answerLimit = -1;
    ASSERT_TRUE(ConnectWithin(5));
    EXPECT_EQ(dialog->windowTitle(), "KQIFACE 2.1 (S2.2H3)") << "the next attempt upgrades";
}

TEST_F(FirmwareInWindow, FirmReloadRewritesTheSameVersion) {
    settings.ManufacturerMode = 1;
    std::string error;
    ASSERT_FALSE(sim::WriteDemoFirmware(firmware, 0x82, 22, 3, 3000, error).empty()) << error;
    Start(22);
    ASSERT_TRUE(ConnectWithin(1));
    EXPECT_EQ(ImageStarts(), 0) << "same version: nothing to do";

    auto* reload = qobject_cast<QPushButton*>(dialog->Page().Control(1070));
    ASSERT_NE(reload, nullptr);
    EXPECT_FALSE(reload->isHidden());
    reload->click();
    EXPECT_TRUE(session->Upgrade().ForcedReload);
    EXPECT_TRUE(session->Upgrade().ChecksumBypass);

    for (int i = 0; i < 200 && dialog->Connected(); ++i) {
        Pass(10);  // the supervisor's next look drops the connection
    }
    EXPECT_FALSE(dialog->Connected());
    // The page stays in view while the unit is checked and restarts, but takes no edit.
    EXPECT_FALSE(dialog->Page().isHidden());
    EXPECT_FALSE(dialog->Page().isEnabled());
    unit->ClearRecords();
    Pass(100);
    EXPECT_EQ(ImageStarts(), 1) << "rewritten although not newer";
    EXPECT_FALSE(session->Upgrade().ForcedReload);
    EXPECT_TRUE(session->Upgrade().ChecksumBypass) << "until the program ends";
    clock.Advance(2000);
    unit->ClearRecords();
    ASSERT_TRUE(ConnectWithin(5));
    EXPECT_EQ(ImageStarts(), 0);
    EXPECT_EQ(dialog->windowTitle(), "KQIFACE 2.1 (S2.2H3)");
}

}  // namespace
}  // namespace kq::test
