// The unit's session headless, on a manual clock against the in-process simulated
// unit: the supervisor's and the page tick's timings from the recorded requests, the
// record handshake with the page, intents that arrive while an exchange runs, a quit
// during a firmware transfer, and an edit that did not reach the unit told.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "FactoryConfig.h"
#include "Recorders.h"
#include "SimFirmware.h"
#include "SimLine.h"
#include "SimUnit.h"
#include "config/ConfigCodec.h"
#include "session/Session.h"

namespace kq::test {
namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;

class SessionTest : public ::testing::Test {
  protected:
    SessionTest() {
        setup.appFolder = fs::temp_directory_path() / ("kqsession-" + std::to_string(::getpid()));
        setup.firmwareFolder = setup.appFolder / "firmware";
        fs::create_directories(setup.firmwareFolder);
    }
    ~SessionTest() override { fs::remove_all(setup.appFolder); }

    // The session with a page that answers every pull with pageRecord (or nothing).
    void Start() {
        session =
            std::make_unique<Session>(link, clock, beeper, setup, [this](const SessionEvent& e) {
                events.push_back(e);
                if (const auto* pull = std::get_if<PullEvent>(&e)) {
                    pulls.push_back(*pull);
                    session->Post(RecordIntent{pageRecord});
                }
                if (const auto* r = std::get_if<RecordEvent>(&e)) {
                    pageRecord = r->record;  // the page shows what the unit holds
                }
            });
        session->Start();
    }
    // Lets ms pass in steps of 10 ms, running whatever falls due.
    void Pass(int ms) {
        for (int t = 0; t < ms; t += 10) {
            clock.Advance(10);
            session->RunDue();
        }
    }
    // When each identification request arrived, relative to now.
    std::vector<uint64_t> RequestTimes(uint8_t command) const {
        std::vector<uint64_t> times;
        for (const auto& [at, code] : arrivals) {
            if (code == command)
                times.push_back(at);
        }
        return times;
    }
    void Watch(sim::SimUnit& unit) {
        unit.observer = [this](const sim::SimRequest& r, std::optional<bool>) {
            arrivals.emplace_back(clock.NowMs(), r.command);
        };
    }
    template <typename T>
    std::vector<T> Events() const {
        std::vector<T> found;
        for (const auto& e : events) {
            if (const auto* t = std::get_if<T>(&e))
                found.push_back(*t);
        }
        return found;
    }
    std::vector<uint8_t> Commands(const sim::SimUnit& unit) const {
        std::vector<uint8_t> codes;
        for (const auto& r : unit.Requests()) codes.push_back(r.command);
        return codes;
    }

    ManualClock clock;
    sim::SimLine line{clock};
    CXmit link{line, clock};
    RecordingBeeper beeper;
    SessionSetup setup;
    std::unique_ptr<Session> session;
    std::vector<SessionEvent> events;
    std::vector<PullEvent> pulls;
    std::optional<ConfigRecord> pageRecord;
    std::vector<std::pair<uint64_t, uint8_t>> arrivals;
};

TEST_F(SessionTest, AttemptsAfter100ThenEvery1000AndPollsEvery200OnceConnected) {
    sim::SimUnit unit({.model = 0x82});
    Watch(unit);
    const uint64_t t0 = clock.NowMs();
    Start();
    Pass(2150);  // nothing plugged: attempts at 100, 1100 and 2100 find nothing
    EXPECT_TRUE(arrivals.empty());
    EXPECT_FALSE(session->Connected());
    const auto waiting = Events<StatusEvent>();
    ASSERT_EQ(waiting.size(), 3u);
    EXPECT_EQ(waiting[0].text, "Waiting connection...");

    line.Plug(1, unit);
    Pass(1000);  // the attempt at 3100 finds it
    ASSERT_TRUE(session->Connected());
    Pass(1000);
    const auto ids = RequestTimes(0x10);
    ASSERT_GE(ids.size(), 5u);
    EXPECT_EQ(ids[0] - t0, 3100u) << "the scan's identification";
    EXPECT_EQ(ids[1] - ids[0], 100u) << "the first tick 100 ms after connecting";
    for (size_t i = 2; i < ids.size(); ++i) {
        EXPECT_EQ(ids[i] - ids[i - 1], 200u) << "poll " << i;
    }
    EXPECT_EQ(Events<ConnectedEvent>().size(), 1u);
    EXPECT_EQ(Events<RecordEvent>().back().record.frequencyKHz,
              sim::FactoryRecord(0x82).frequencyKHz);
}

TEST_F(SessionTest, AnEditIsPulledAndAppliedOnTheThirdTickWithNoPollMeanwhile) {
    sim::SimUnit unit({.model = 0x82});
    line.Plug(1, unit);
    Start();
    Pass(400);
    ASSERT_TRUE(session->Connected());
    unit.ClearRecords();
    pageRecord->frequencyKHz = 538000;
    session->Post(EditIntent{3});
    Pass(200 * 2 + 100);
    EXPECT_TRUE(unit.Requests().empty()) << "no poll while counting down";
    Pass(200);
    ASSERT_EQ(pulls.size(), 1u);
    EXPECT_FALSE(pulls[0].forDefault);
    EXPECT_EQ(Commands(unit), (std::vector<uint8_t>{0x50, 0x70, 0x70}));
    ConfigRecord held;
    DecodeConfigBlock(unit.Configuration(), 0x82, held);
    EXPECT_EQ(held.frequencyKHz, 538000);
    Pass(200);
    EXPECT_EQ(Commands(unit).back(), 0x10) << "idle again: the tick polls";
}

TEST_F(SessionTest, IntentsArrivingDuringAnExchangeWaitForItsEnd) {
    sim::SimUnit unit({.model = 0x78});
    line.Plug(1, unit);
    Start();
    Pass(400);
    ASSERT_TRUE(session->Connected());
    // An edit made while the default step writes block 595 lands after the step.
    bool posted = false;
    unit.observer = [&](const sim::SimRequest& r, std::optional<bool>) {
        if (r == sim::SimRequest{0xC0, {0x00, 0x53, 0x02}} && !posted) {
            posted = true;
            session->Post(EditIntent{3});
            EXPECT_EQ(session->ApplyCountdown(), 0) << "not taken in the middle of the step";
        }
    };
    session->Post(SetAsDefaultIntent{});
    Pass(200);
    ASSERT_TRUE(posted);
    EXPECT_EQ(session->ApplyCountdown(), 3) << "taken once the step had ended";
}

TEST_F(SessionTest, AQuitDuringAnImageTransferLetsItFinish) {
    std::string error;
    ASSERT_EQ(sim::WriteDemoFirmware(setup.firmwareFolder, 0x82, 22, 3, 6000, error).size(), 1u)
        << error;
    sim::SimUnit unit({.model = 0x82, .software = 21});
    unit.clock = &clock;
    line.Plug(1, unit);
    bool quitAsked = false;
    std::vector<bool> busy;
    Start();
    unit.observer = [&](const sim::SimRequest& r, std::optional<bool>) {
        if (r.command == 0xC0 && !r.data.empty() && r.data[0] == 0x01 && !quitAsked) {
            quitAsked = true;  // the window is closed at the first image block
            session->RequestQuit();
        }
    };
    Pass(300);
    EXPECT_TRUE(quitAsked);
    EXPECT_TRUE(session->Ended());
    EXPECT_EQ(unit.committedImage, sim::MakeImage(22, 6000)) << "the transfer ran to its end";
    EXPECT_EQ(unit.Requests().back(), (sim::SimRequest{0x20, {}})) << "and the unit restarts";
    EXPECT_FALSE(link.PortHandle) << "the port is given back";
    ASSERT_FALSE(Events<EndedEvent>().empty());
    for (const auto& b : Events<BusyEvent>()) busy.push_back(b.busy);
    EXPECT_EQ(busy, (std::vector<bool>{true, false}));
}

TEST_F(SessionTest, AQuitWhileIdleEndsAtOnce) {
    sim::SimUnit silent;
    silent.faults.silent = true;
    line.Plug(1, silent);
    Start();
    clock.Advance(100);
    session->RequestQuit();  // before the scan: it would wait 500 ms on the silent port
    session->RunDue();
    EXPECT_TRUE(session->Ended());
    EXPECT_TRUE(silent.Requests().empty());
}

TEST_F(SessionTest, AnEditThatDidNotReachTheUnitIsToldAfterReconnecting) {
    sim::SimUnit unit({.model = 0x82});
    line.Plug(1, unit);
    Start();
    Pass(400);
    ASSERT_TRUE(session->Connected());
    pageRecord->frequencyKHz = 538000;
    session->Post(EditIntent{3});
    Pass(200);
    unit.faults.silent = true;  // the line is cut before the write
    Pass(1500);
    EXPECT_FALSE(session->Connected());
    unit.faults.silent = false;
    Pass(1500);
    ASSERT_TRUE(session->Connected());
    bool told = false;
    for (const auto& s : Events<StatusEvent>()) {
        told = told || (s.text.find("Freq. (kHz) : 538000") != std::string::npos &&
                        s.text.find("Not on the unit") != std::string::npos);
    }
    EXPECT_TRUE(told);
    EXPECT_EQ(Events<RecordEvent>().back().record.frequencyKHz,
              sim::FactoryRecord(0x82).frequencyKHz)
        << "the page shows what the unit holds";
}

TEST_F(SessionTest, AnEditLostWithOneUnitIsNotComparedWithAnother) {
    sim::SimUnit first({.model = 0x82}), second({.model = 0x78});
    line.Plug(1, first);
    Start();
    Pass(400);
    ASSERT_TRUE(session->Connected());
    pageRecord->frequencyKHz = 538000;
    session->Post(EditIntent{3});
    Pass(200);
    line.Unplug(1);  // the first unit goes away before the write
    Pass(1500);
    ASSERT_FALSE(session->Connected());
    line.Plug(2, second);
    Pass(1500);
    ASSERT_TRUE(session->Connected());
    bool toldAsAnother = false;
    for (const auto& s : Events<StatusEvent>()) {
        EXPECT_EQ(s.text.find("Not on the unit"), std::string::npos) << s.text;
        toldAsAnother =
            toldAsAnother || s.text.find("another unit is connected") != std::string::npos;
    }
    EXPECT_TRUE(toldAsAnother);
}

// A write the unit accepted but does not keep: the strip names the values, and the
// page shows what the unit holds.
TEST_F(SessionTest, AnEditTheUnitReadsBackOtherwiseIsTold) {
    sim::SimUnit unit({.model = 0x78});
    unit.faults.readOnlyBlocks = {590};
    line.Plug(1, unit);
    Start();
    Pass(400);
    ASSERT_TRUE(session->Connected());
    pageRecord->frequencyKHz = 538000;
    session->Post(EditIntent{3});
    Pass(600);
    ASSERT_FALSE(Events<StatusEvent>().empty());
    EXPECT_EQ(Events<StatusEvent>().back().text,
              "Not on the unit (it reads back otherwise): Freq. (kHz) : 538000; the page "
              "shows what the unit holds");
    EXPECT_EQ(beeper.beeps.back(), std::make_pair(440, 250));
    EXPECT_EQ(Events<RecordEvent>().back().record.frequencyKHz,
              sim::FactoryRecord(0x78).frequencyKHz);
}

// An edit lost with the line, and a unit whose configuration cannot be read when it
// comes back: the edit is still told, not dropped.
TEST_F(SessionTest, ALostEditIsToldEvenWhenTheUnitCannotBeReadBack) {
    sim::SimUnit unit({.model = 0x82});
    line.Plug(1, unit);
    Start();
    Pass(400);
    ASSERT_TRUE(session->Connected());
    pageRecord->frequencyKHz = 538000;
    session->Post(EditIntent{3});
    Pass(200);
    unit.faults.silent = true;
    Pass(1500);
    ASSERT_FALSE(session->Connected());
    unit.faults.silent = false;
    unit.faults.refused = {0x70};  // back, but refusing its configuration
    Pass(1500);
    ASSERT_TRUE(session->Connected());
    bool told = false;
    for (const auto& e : Events<StatusEvent>()) {
        told = told || e.text.find("An edit may not have reached the unit") != std::string::npos;
    }
    EXPECT_TRUE(told);
}

}  // namespace
}  // namespace kq::test
