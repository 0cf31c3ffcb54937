// The unit's session headless, on a manual clock against the in-process simulated
// unit: the supervisor's and the page tick's timings from the recorded requests, the
// record handshake with the page, intents that arrive while an exchange runs, a quit
// during a firmware transfer, and an edit that did not reach the unit told.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "FactoryConfig.h"
#include "Recorders.h"
#include "SimFirmware.h"
#include "SimLine.h"
#include "SimUnit.h"
#include "config/ConfigCodec.h"
#include "config/IqTable.h"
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
                    if (answerPulls) {
                        session->Post(RecordIntent{pageRecord});
                    }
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
    bool answerPulls = true;  // false: the page has not answered yet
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

// "Set as Def. Param" after a write the unit acknowledged but did not do: the unit's
// default is left alone, and the strip says why with the page's words, without the
// done beep.
TEST_F(SessionTest, ADefaultIsNeverMadeOfAWriteThatDidNotTake) {
    sim::SimUnit unit({.model = 0x82});
    unit.faults.ignored = {0x50};
    line.Plug(1, unit);
    Start();
    Pass(400);
    ASSERT_TRUE(session->Connected());
    unit.ClearRecords();
    pageRecord->bandwidth = 1;
    session->Post(SetAsDefaultIntent{});
    Pass(400);
    for (const uint8_t command : Commands(unit)) {
        EXPECT_NE(command, 0x80) << "no shell line of the default step";
        EXPECT_NE(command, 0x20) << "no restart";
    }
    EXPECT_TRUE(unit.DefaultConfiguration().empty()) << "the unit's default is as it was";
    bool told = false;
    for (const auto& s : Events<StatusEvent>()) {
        told =
            told || (s.text.find("Not on the unit (it reads back otherwise): Bandwidth : 7 Mhz") !=
                         std::string::npos &&
                     s.text.find("not made the default: the unit's default is as it was") !=
                         std::string::npos);
    }
    EXPECT_TRUE(told);
    for (const auto& beep : beeper.beeps) {
        EXPECT_NE(beep, std::make_pair(880, 200)) << "no done beep";
    }
    EXPECT_FALSE(session->DefaultPending());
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

// A poll whose reply comes back damaged is noise, not a lost unit: the next poll asks
// again. Damage on two polls in a row, like silence, loses the unit, and the
// supervisor scans for it again.
TEST_F(SessionTest, OneDamagedPollIsAskedAgainTwoInARowLoseTheUnit) {
    for (const int damaged : {1, 2}) {
        SCOPED_TRACE(damaged);
        sim::SimUnit unit({.model = 0x78});
        int damageNext = 0;
        line.Plug(1, [&](std::span<const uint8_t> bytes) {
            std::vector<uint8_t> reply = unit.Receive(bytes);
            if (damageNext > 0 && !reply.empty()) {
                --damageNext;
                reply[reply.size() - 2] ^= 0x5A;  // the checksum no longer holds
            }
            return reply;
        });
        events.clear();
        Start();
        Pass(400);
        ASSERT_TRUE(session->Connected());
        line.ClearAttempts();
        unit.ClearRecords();
        damageNext = damaged;
        Pass(200);  // one tick: one poll, damaged
        if (damaged == 2) {
            Pass(200);  // the next poll, damaged too
        }
        Pass(1000);
        if (damaged == 1) {
            EXPECT_TRUE(session->Connected()) << "a single damaged reply is not a lost unit";
            EXPECT_TRUE(Events<DisconnectedEvent>().empty());
            EXPECT_TRUE(line.Attempts().empty()) << "no rescan";
            EXPECT_EQ(Commands(unit), std::vector<uint8_t>(Commands(unit).size(), 0x10))
                << "only polls: no configuration read again";
        } else {
            EXPECT_EQ(Events<DisconnectedEvent>().size(), 1u);
            EXPECT_FALSE(line.Attempts().empty()) << "scanned for again";
            EXPECT_TRUE(session->Connected()) << "and found again";
        }
        session.reset();
        link.ClosePort();
        line.Unplug(1);
    }
}

// A default step cut by a lost unit in the middle of the logo's copy is told once the
// unit is back, in the words of what it holds: its default was written, the logo not.
// While the logo goes the strip says what happens.
TEST_F(SessionTest, ADefaultStepCutDuringTheLogoCopyIsToldAfterReconnecting) {
    fs::create_directories(setup.appFolder / "logos");
    {
        std::ofstream logo(setup.appFolder / "logos" / "big.dg1", std::ios::binary);
        const std::string bytes(60000, 'L');
        logo.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    }
    sim::SimUnit unit({.model = 0x82});
    line.Plug(1, unit);
    Start();
    Pass(400);
    ASSERT_TRUE(session->Connected());
    pageRecord->logoName = u"big.dg1";
    int chunks = 0;
    std::string shownDuringCopy;
    unit.observer = [&](const sim::SimRequest& r, std::optional<bool>) {
        if (r.command == 0xA0 && !r.data.empty() && r.data[0] == 0x04 && ++chunks == 60) {
            shownDuringCopy = Events<StatusEvent>().back().text;
            line.Unplug(1);  // pulled in the middle of the copy
        }
    };
    session->Post(SetAsDefaultIntent{});
    Pass(1500);
    ASSERT_FALSE(session->Connected());
    EXPECT_EQ(shownDuringCopy,
              "Set as Def. Param : making the configuration the default and copying the logo "
              "big.dg1 to the unit...");
    unit.observer = nullptr;
    line.Plug(1, unit);
    Pass(1500);
    ASSERT_TRUE(session->Connected());
    EXPECT_EQ(unit.shellLines.front(), "cp /KQ350HD/current11.cfg /KQ350HD/default11.cfg");
    const auto told = Events<StatusEvent>().back();
    EXPECT_TRUE(told.outcome);
    EXPECT_EQ(told.text,
              "Set as Def. Param did not end (the unit stopped answering): the unit's default "
              "configuration was written; the logo big.dg1 was not copied to the unit's card, "
              "which keeps the logo it had.");
}

// Closing the window never cuts a write: whichever request of an apply, an IQ table
// write or a default step the close comes at, the flow runs to its end (every block
// opened for writing is written, closed and committed with 0xB0) before the session
// ends and gives the port back.
TEST_F(SessionTest, AQuitAtAnyRequestOfAWriteLetsItEnd) {
    struct Flow {
        const char* name;
        uint8_t model;
        std::function<void(Session&, std::optional<ConfigRecord>&)> start;
        std::function<void(const sim::SimUnit&, const ConfigRecord&)> check;
    };
    IqTable table;
    table.rowCount = 2;
    table.rows[0] = {474, -12, 34};
    table.rows[1] = {858, 55535, -10000};
    const std::vector<Flow> flows = {
        {"apply", 0x78,
         [](Session& s, std::optional<ConfigRecord>& page) {
             page->frequencyKHz = 538000;
             s.Post(EditIntent{1});
         },
         [](const sim::SimUnit& u, const ConfigRecord&) {
             ConfigRecord held;
             DecodeConfigBlock(u.Configuration(), 0x78, held);
             EXPECT_EQ(held.frequencyKHz, 538000);
         }},
        {"IQ table", 0x78,
         [&table](Session& s, std::optional<ConfigRecord>&) { s.Post(IqTableIntent{table}); },
         [&table](const sim::SimUnit& u, const ConfigRecord&) {
             EXPECT_EQ(DecodeIqBlock(u.blocks.at(600)), table);
         }},
        {"default step", 0x78,
         [](Session& s, std::optional<ConfigRecord>& page) {
             page->serviceName = u"Default";
             s.Post(SetAsDefaultIntent{});
         },
         [](const sim::SimUnit& u, const ConfigRecord&) {
             ConfigRecord held;
             DecodeConfigBlock(u.DefaultConfiguration(), 0x78, held);
             EXPECT_EQ(held.serviceName, u"Default");
         }},
        {"model 0x82 default step", 0x82,
         [](Session& s, std::optional<ConfigRecord>& page) {
             page->logoName = u"kq.dg1";
             s.Post(SetAsDefaultIntent{});
         },
         [](const sim::SimUnit& u, const ConfigRecord&) {
             EXPECT_EQ(u.fileSystem.cardFiles.at("/logo.dg1"), std::vector<uint8_t>(900, 'k'));
             EXPECT_EQ(u.Requests().back(), (sim::SimRequest{0x20, {}})) << "and restarted";
         }},
    };
    fs::create_directories(setup.appFolder / "logos");
    {
        std::ofstream logo(setup.appFolder / "logos" / "kq.dg1", std::ios::binary);
        logo << std::string(900, 'k');
    }
    // The requests of a whole write: every one after the flow's start, in a run left alone.
    const auto run = [&](const Flow& f, int quitAt) {
        events.clear();
        sim::SimUnit unit({.model = f.model});
        line.Plug(1, unit);
        Start();
        Pass(400);
        EXPECT_TRUE(session->Connected());
        unit.ClearRecords();
        int seen = 0;
        unit.observer = [&](const sim::SimRequest&, std::optional<bool>) {
            if (++seen == quitAt) {
                session->RequestQuit(pageRecord);
            }
        };
        f.start(*session, pageRecord);
        Pass(400);
        std::vector<sim::SimRequest> requests = unit.Requests();
        if (quitAt > 0) {
            EXPECT_TRUE(session->Ended());
            EXPECT_FALSE(link.PortHandle) << "the port is given back";
            f.check(unit, *pageRecord);
            for (const uint16_t block : {uint16_t{590}, uint16_t{595}, uint16_t{600}}) {
                EXPECT_FALSE(unit.Uncommitted(block)) << "block " << block << " lacks its 0xB0";
            }
            // Every block opened for writing was written, closed and committed.
            for (size_t i = 0; i < requests.size(); ++i) {
                if (requests[i].command == 0xC0 && requests[i].data.size() == 3 &&
                    requests[i].data[0] == 0x00) {
                    if (requests.size() <= i + 3) {
                        ADD_FAILURE()
                            << "a block opened for writing at request " << i << " was left open";
                        break;
                    }
                    EXPECT_EQ(requests[i + 1].data.front(), 0x04) << "written";
                    EXPECT_EQ(requests[i + 2], (sim::SimRequest{0xC0, {0x02}})) << "closed";
                    EXPECT_EQ(requests[i + 3], (sim::SimRequest{0xB0, {}})) << "committed";
                }
            }
        }
        session.reset();
        link.ClosePort();
        line.Unplug(1);
        return requests;
    };
    setup.manufacturerMode = true;  // the IQ table is written only then
    for (const Flow& f : flows) {
        SCOPED_TRACE(f.name);
        const std::vector<sim::SimRequest> whole = run(f, 0);
        ASSERT_FALSE(whole.empty());
        // Up to the last request that writes, closes, commits or restarts.
        size_t writeEnd = 0;
        for (size_t i = 0; i < whole.size(); ++i) {
            const bool read = whole[i].command == 0x10 || whole[i].command == 0x70 ||
                              (whole[i].command == 0xC0 && !whole[i].data.empty() &&
                               (whole[i].data[0] == 0x01 || whole[i].data[0] == 0x03));
            if (!read) {
                writeEnd = i + 1;
            }
        }
        ASSERT_GT(writeEnd, 0u);
        for (int k = 1; k <= static_cast<int>(writeEnd); ++k) {
            SCOPED_TRACE(k);
            const std::vector<sim::SimRequest> cut = run(f, k);
            EXPECT_GE(cut.size(), writeEnd) << "the flow's writes all went";
            EXPECT_EQ(std::vector<sim::SimRequest>(cut.begin(),
                                                   cut.begin() + static_cast<long>(writeEnd)),
                      std::vector<sim::SimRequest>(whole.begin(),
                                                   whole.begin() + static_cast<long>(writeEnd)));
        }
    }
}

// An edit typed just before the close is written first, with the page's record that
// came with the close; a close with nothing to write cuts the wait at once.
TEST_F(SessionTest, AnEditStillCountingDownIsWrittenBeforeTheSessionEnds) {
    for (const bool pulled : {false, true}) {
        SCOPED_TRACE(pulled ? "the page was asked for its record" : "counting down");
        sim::SimUnit unit({.model = 0x82});
        line.Plug(1, unit);
        Start();
        Pass(400);
        ASSERT_TRUE(session->Connected());
        ConfigRecord typed = *pageRecord;
        typed.frequencyKHz = 538000;
        session->Post(EditIntent{pulled ? uint8_t{1} : uint8_t{3}});
        session->RunDue();
        if (pulled) {
            // The tick asks the page; the close comes before the page answers.
            answerPulls = false;
            Pass(200);
            answerPulls = true;
            ASSERT_EQ(session->Phase(), SessionPhase::AwaitingRecord);
        }
        const std::optional<std::string> waits = session->RequestQuit(typed);
        ASSERT_TRUE(waits.has_value()) << "the window is told to wait";
        EXPECT_EQ(*waits, "the configuration is being written to the unit");
        session->RunDue();
        EXPECT_TRUE(session->Ended());
        ConfigRecord held;
        DecodeConfigBlock(unit.Configuration(), 0x82, held);
        EXPECT_EQ(held.frequencyKHz, 538000);
        session.reset();
        link.ClosePort();
        line.Unplug(1);
    }
    // Nothing waiting: the quit ends the session without sending anything more.
    sim::SimUnit unit({.model = 0x82});
    line.Plug(1, unit);
    Start();
    Pass(400);
    unit.ClearRecords();
    EXPECT_FALSE(session->RequestQuit(pageRecord).has_value());
    session->RunDue();
    EXPECT_TRUE(session->Ended());
    EXPECT_TRUE(unit.Requests().empty());
}

// An edit whose field fails its check comes with no record: there is nothing to write,
// and the close does not wait.
TEST_F(SessionTest, AnEditWithoutThePagesRecordIsNotWaitedFor) {
    sim::SimUnit unit({.model = 0x82});
    line.Plug(1, unit);
    Start();
    Pass(400);
    unit.ClearRecords();
    session->Post(EditIntent{3});
    session->RunDue();
    EXPECT_FALSE(session->RequestQuit(std::nullopt).has_value());
    session->RunDue();
    EXPECT_TRUE(session->Ended());
    EXPECT_TRUE(unit.Requests().empty());
}

}  // namespace
}  // namespace kq::test
