// The whole tool against kqsim on a pseudo-terminal, in real time: connecting,
// an edit reaching the unit about half a second after the last keystroke, the unit
// unplugged and plugged back in.

#include <gtest/gtest.h>
#include <unistd.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QLineEdit>
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <variant>

#include "KqsimProcess.h"
#include "Recorders.h"
#include "RunCommand.h"
#include "Ser2netProcess.h"
#include "app/CKQ300IfaceDlg.h"
#include "app/WindowSession.h"
#include "config/ConfigCodec.h"
#include "platform/SystemPorts.h"

namespace kq::test {
namespace {

namespace fs = std::filesystem;

// Runs the event loop until done() or timeoutMs; returns how long it took, or -1.
template <typename Done>
qint64 RunUntil(Done done, int timeoutMs) {
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < timeoutMs) {
        if (done())
            return timer.elapsed();
        QApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    return done() ? timer.elapsed() : -1;
}

class EndToEnd : public ::testing::Test {
  protected:
    void SetUp() override {
        dir_ = fs::temp_directory_path() / ("kqe2e-" + std::to_string(getpid()));
        fs::remove_all(dir_);
        fs::create_directories(dir_ / "state");
        setenv("KQIFACE_PORTS", (dir_ / "COM%d").c_str(), 1);
        opener_ = MakeSystemPortOpener();
        link_ = std::make_unique<CXmit>(*opener_, SystemClock());
    }
    void TearDown() override {
        unsetenv("KQIFACE_PORTS");
        fs::remove_all(dir_);
    }
    int UnitFrequency() const {
        std::ifstream in(dir_ / "state" / "configuration-0x82.bin", std::ios::binary);
        const std::vector<uint8_t> block((std::istreambuf_iterator<char>(in)), {});
        ConfigRecord record;
        DecodeConfigBlock(block, 0x82, record);
        return record.frequencyKHz;
    }

    fs::path dir_;
    std::unique_ptr<PortOpener> opener_;
    std::unique_ptr<CXmit> link_;
    RecordingBeeper beeper_;
    RecordingDialogs dialogs_;
    AppSettings settings_;
};

// The window and the unit's session on its own thread, wired as the program wires them.
struct RunningTool {
    RunningTool(CXmit& link, Beeper& beeper, UserDialogs& dialogs, const AppSettings& settings,
                WindowSession::Observer observer = {})
        : dialog({SystemClock(), beeper, dialogs, settings}),
          session(dialog, link, SystemClock(), beeper, settings, std::move(observer)) {
        dialog.OnInitDialog();
        dialog.show();
        session.Start();
    }

    CKQ300IfaceDlg dialog;
    WindowSession session;  // after the window: its thread ends before the window goes
};

TEST_F(EndToEnd, EditReachesTheUnitAndTheToolFollowsUnplugAndReplug) {
    KqsimProcess sim(dir_ / "COM3", {"--model", "0x82", "--sw", "21", "--hw", "3", "--state",
                                     (dir_ / "state").string()});
    ASSERT_TRUE(sim.Running());
    RunningTool tool(*link_, beeper_, dialogs_, settings_);
    CKQ300IfaceDlg& dialog = tool.dialog;
    ASSERT_GE(RunUntil([&] { return dialog.Connected(); }, 3000), 0);
    EXPECT_EQ(dialog.windowTitle(), "KQIFACE 2.1 (S2.1H3)");
    auto* frequency = qobject_cast<QLineEdit*>(dialog.Page().Control(1007));
    ASSERT_GE(RunUntil([&] { return frequency->text() == "474000"; }, 1000), 0);

    // Typing "522000" a key at a time, 60 ms apart.
    frequency->clear();
    QElapsedTimer sinceLastKey;
    for (const char* typed : {"5", "52", "522", "5220", "52200", "522000"}) {
        RunUntil([] { return false; }, 60);
        frequency->setText(typed);
        sinceLastKey.start();
    }
    ASSERT_GE(RunUntil([&] { return UnitFrequency() == 522000; }, 2000), 0)
        << "the unit never received the new frequency";
    // Three ticks of 200 ms after the last change, the first of them 0 to 200 ms away.
    EXPECT_GE(sinceLastKey.elapsed(), 390) << "applied before the user stopped typing";
    EXPECT_LE(sinceLastKey.elapsed(), 1000);

    sim.Stop();
    ASSERT_GE(RunUntil([&] { return dialog.Page().isHidden(); }, 1500), 0);
    EXPECT_EQ(dialog.windowTitle(), "KQIFACE 2.1");
    // The simulated unit went away with its pseudo-terminal, as an unplugged adapter does.
    const QString waiting = "Waiting connection... " +
                            QString::fromStdString((dir_ / "COM3").string()) +
                            " disappeared (unplugged?)";
    EXPECT_GE(RunUntil([&] { return dialog.Strip().Text() == waiting; }, 1500), 0)
        << dialog.Strip().Text().toStdString();

    sim.Start();
    const qint64 back = RunUntil([&] { return dialog.Connected(); }, 3000);
    ASSERT_GE(back, 0);
    EXPECT_LE(back, 2000) << "reconnects within about a second";
    EXPECT_GE(RunUntil([&] { return frequency->text() == "522000"; }, 1000), 0)
        << "the unit remembered the edit across its restart";
    EXPECT_EQ(link_->LastPort, 3);
}

// The unit behind a serial device server named in the working folder's list of remote
// ports: found after the local ports, edited through the network, its dropped
// connection told with the address, and found again when the server is back.
TEST_F(EndToEnd, ReachesTheUnitThroughASerialDeviceServerListedInTheWorkingFolder) {
    KqsimProcess sim(dir_ / "unit", {"--model", "0x82", "--state", (dir_ / "state").string()});
    ASSERT_TRUE(sim.Running());
    Ser2netProcess server(dir_, dir_ / "unit", true);
    ASSERT_TRUE(server.Running()) << server.Log();
    std::ofstream(dir_ / "remote-ports.txt") << server.Address() << "  bench unit\n";
    settings_ = LoadAppSettings(dir_);
    std::vector<std::string> told;  // every status text, in order
    RunningTool tool(*link_, beeper_, dialogs_, settings_, [&told](const SessionEvent& event) {
        if (const auto* status = std::get_if<StatusEvent>(&event)) {
            told.push_back(status->text);
        }
    });
    CKQ300IfaceDlg& dialog = tool.dialog;
    ASSERT_GE(RunUntil([&] { return dialog.Connected(); }, 5000), 0);
    EXPECT_EQ(dialog.windowTitle(), "KQIFACE 2.1 (S2.1H3)");
    EXPECT_EQ(link_->DevicePath(), server.Address());
    auto* frequency = qobject_cast<QLineEdit*>(dialog.Page().Control(1007));
    ASSERT_GE(RunUntil([&] { return frequency->text() == "474000"; }, 2000), 0);
    frequency->setText("530000");
    ASSERT_GE(RunUntil([&] { return UnitFrequency() == 530000; }, 3000), 0)
        << "the edit did not reach the unit through the server";

    server.Stop();
    ASSERT_GE(RunUntil([&] { return dialog.Page().isHidden(); }, 3000), 0);
    const std::string gone = "Waiting connection... the unit at " + server.Address() +
                             " went away: the connection was closed";
    const std::string refused = "Waiting connection... nothing listens on 127.0.0.1 port " +
                                std::to_string(server.Port()) + " (connection refused)";
    const auto toldAlready = [&told](const std::string& text) {
        return std::find(told.begin(), told.end(), text) != told.end();
    };
    EXPECT_GE(RunUntil([&] { return toldAlready(gone) && toldAlready(refused); }, 3000), 0)
        << "told: " << (told.empty() ? "" : told.back());

    server.Start(true);
    ASSERT_TRUE(server.Running()) << server.Log();
    EXPECT_GE(RunUntil([&] { return dialog.Connected(); }, 5000), 0);
    EXPECT_GE(RunUntil([&] { return frequency->text() == "530000"; }, 2000), 0);
}

// kqiface itself, pointed at the server with --port: its window connects and shows the
// unit's versions in the title.
TEST_F(EndToEnd, TheProgramTakesANetworkPortOnItsCommandLine) {
    KqsimProcess sim(dir_ / "unit", {"--model", "0x82", "--sw", "23", "--hw", "4"});
    ASSERT_TRUE(sim.Running());
    Ser2netProcess server(dir_, dir_ / "unit", true);
    ASSERT_TRUE(server.Running()) << server.Log();
    const fs::path shot = dir_ / "shot.png";
    const auto run =
        RunCommand("cd '" + dir_.string() + "' && QT_QPA_PLATFORM=offscreen KQIFACE_SCREENSHOT='" +
                   shot.string() + "' " + KQIFACE_PATH + " --port " + server.Address());
    EXPECT_EQ(run.exitCode, 0) << run.output;
    EXPECT_NE(run.output.find("screenshot saved to " + shot.string() + " (KQIFACE 2.1 (S2.3H4))"),
              std::string::npos)
        << run.output;

    const auto wrong = RunCommand(std::string(KQIFACE_PATH) + " --port 300");
    EXPECT_EQ(wrong.exitCode, 2);
    EXPECT_NE(wrong.output.find("kqiface: --port needs a port number from 0 to 255"),
              std::string::npos)
        << wrong.output;
}

}  // namespace
}  // namespace kq::test
