// Finding the unit: the order of port numbers, LastPort, and what counts as a unit.

#include "LinkFixture.h"

namespace kq::test {
namespace {

using Scan = LinkFixture;

// Returns from..to inclusive and in order; the vector is empty when from is greater than to.
std::vector<int> Range(int from, int to) {
    std::vector<int> v;
    for (int i = from; i <= to; ++i) v.push_back(i);
    return v;
}

// The unit sits on port 3, yet the first scan tries all 256 numbers from 0, while the unit sees
// just one identification request.
TEST_F(Scan, FirstScanClimbsFromZeroAndLaterScansStartAtLastPort) {
    sim::SimUnit unit({.model = 0x82, .software = 21, .hardware = 3});
    line.Plug(3, unit);
    ASSERT_TRUE(link.ScanPorts());
    EXPECT_EQ(line.Attempts(), Range(0, 255)) << "every number, from 0 up";
    EXPECT_EQ(link.LastPort, 3);
    EXPECT_NE(link.PortHandle, nullptr);
    EXPECT_EQ(link.ModelCode, 0x82);
    EXPECT_EQ(link.SoftwareVersion, 21);
    EXPECT_EQ(link.HardwareVersion, 3);
    EXPECT_EQ(unit.Requests().size(), 1u);

    line.ClearAttempts();
    // Setting ErrorFlag stands for a failed link; a successful scan clears it, and this time
    // LastPort 3 is the first number tried.
    link.ErrorFlag = 1;
    ASSERT_TRUE(link.ScanPorts());  // reconnect: the last port is tried first
    ASSERT_FALSE(line.Attempts().empty());
    EXPECT_EQ(line.Attempts().front(), 3);
    EXPECT_EQ(link.ErrorFlag, 0);
}

// All ports are asked at once and share one reply wait: k silent ports cost one wait.
// The unit taken is the first in scan order; every other port is closed again.
TEST_F(Scan, PortsAreAskedAtOnceAndTheFirstUnitInScanOrderIsTaken) {
    // Ports 0 to 3 hold nothing usable and both 4 and 5 hold units; 4 is taken only because it
    // comes first in scan order.
    sim::SimUnit silent1, silent2, silent3, refusing, first({.model = 0x78, .software = 15}),
        second({.model = 0x82, .software = 21});
    for (auto* u : {&silent1, &silent2, &silent3}) u->faults.silent = true;
    refusing.faults.refuseAll = true;
    line.Plug(0, silent1);
    line.Plug(1, silent2);
    line.Plug(2, refusing);
    line.Plug(3, silent3);
    line.Plug(4, first);
    line.Plug(5, second);
    const uint64_t start = clock.NowMs();
    std::vector<PortReport> seen;
    ASSERT_TRUE(link.ScanPorts([&seen](const PortReport& r) { seen.push_back(r); }));
    // Three silent ports against a 500 ms reply wait would cost 1500 ms one after another; the
    // shared wait stays within 520.
    EXPECT_LE(clock.NowMs() - start, 520u) << "one shared wait, not one per silent port";
    EXPECT_EQ(link.LastPort, 4);
    EXPECT_EQ(link.ModelCode, 0x78);
    // Reports stop at the unit on port 4, so port 5 is asked but never reported.
    ASSERT_EQ(seen.size(), 5u) << "reported in scan order up to the unit";
    EXPECT_EQ(seen[2].state, PortState::Refused);
    EXPECT_EQ(seen[3].state, PortState::NoReply);
    EXPECT_EQ(seen[4].state, PortState::Unit);
    for (auto* u : {&silent1, &silent2, &refusing, &silent3, &first, &second}) {
        EXPECT_EQ(u->Requests().size(), 1u) << "one identification each";
    }
    // Only the unit's port stays open: the others can be opened again at once.
    for (const int number : {0, 1, 2, 3, 5}) {
        EXPECT_NE(line.Open(number), nullptr) << number;
    }
    EXPECT_EQ(line.Open(4), nullptr) << "the unit's port is ours";

    // Found again: its port is asked first and nothing else is waited for.
    link.ClosePort();
    // Port 4 is tried first and answers at once, so the second scan takes under 50 ms of simulated
    // time.
    const uint64_t again = clock.NowMs();
    ASSERT_TRUE(link.ScanPorts());
    EXPECT_EQ(link.LastPort, 4);
    EXPECT_LT(clock.NowMs() - again, 50u);
}

TEST_F(Scan, NothingFoundTriesEachNumberOnceAndLeavesNoPortOpen) {
    // Starting from LastPort 200, the order is 200 to 255 and then wraps to 0 to 199, each number
    // once, 256 attempts in all.
    link.LastPort = 200;
    EXPECT_FALSE(link.ScanPorts());
    std::vector<int> expected = Range(200, 255);
    const auto low = Range(0, 199);
    expected.insert(expected.end(), low.begin(), low.end());
    EXPECT_EQ(line.Attempts(), expected);
    // A failed scan leaves no port open.
    EXPECT_EQ(link.PortHandle, nullptr);
}

TEST_F(Scan, SkipsSilentBusyAndForeignPorts) {
    sim::SimUnit silent, foreign({.model = 0x55}), refusing, unit({.model = 0x78, .software = 15});
    silent.faults.silent = true;
    refusing.faults.refuseAll = true;
    line.Plug(1, silent);
    line.Plug(2, foreign);
    line.Plug(3, refusing);
    line.Plug(4, unit);
    // Port 4 has a working unit but is busy, so the scan moves on to the same unit on port 5.
    line.MarkBusy(4);
    line.Plug(5, unit);
    const uint64_t start = clock.NowMs();
    ASSERT_TRUE(link.ScanPorts());
    EXPECT_EQ(link.LastPort, 5);
    EXPECT_EQ(link.ModelCode, 0x78);
    // The foreign, refusing and busy ports end at once; only the silent one runs out its 500 ms,
    // and it is asked just once.
    EXPECT_EQ(clock.NowMs() - start, 500u) << "only the silent port costs its deadline";
    EXPECT_EQ(silent.Requests().size(), 1u);
}

// A reply with software version 0 is no unit, so the scan fails and closes the port, yet the
// model, software and hardware values from that reply stay in the fields.
TEST_F(Scan, SoftwareVersionZeroIsNoUnitButItsReplyIsKept) {
    sim::SimUnit zero({.model = 0x78, .software = 0, .hardware = 7});
    line.Plug(0, zero);
    EXPECT_FALSE(link.ScanPorts());
    EXPECT_EQ(link.PortHandle, nullptr);
    EXPECT_EQ(link.ModelCode, 0x78);
    EXPECT_EQ(link.SoftwareVersion, 0);
    EXPECT_EQ(link.HardwareVersion, 7);
}

TEST_F(Scan, ThreeByteReplyMeansHardwareVersionZero) {
    sim::SimUnit unit({.model = 0x78, .software = 0x15, .hardware = 9, .reportsHardware = false});
    line.Plug(0, unit);
    // A stale 5 shows that a reply without the hardware byte sets HardwareVersion to 0 rather than
    // leaving it as it was.
    link.HardwareVersion = 5;
    ASSERT_TRUE(link.ScanPorts());
    EXPECT_EQ(link.SoftwareVersion, 0x15);
    EXPECT_EQ(link.HardwareVersion, 0);
}

TEST_F(Scan, IdentifyOnTheOpenPortReturnsTheVersionAndStatus) {
    sim::SimUnit unit({.model = 0x78, .software = 5, .hardware = 3, .status = 2});
    line.Plug(7, unit);
    ASSERT_TRUE(link.ScanPorts());  // reports the status once
    // The scan's identification already reported status 2 once, so it is set again; the first
    // Identify then sees 2 in reply[2] and the second 0, both returning 5.
    unit.identity.status = 2;
    uint8_t reply[8] = {};
    EXPECT_EQ(link.Identify(reply, sizeof reply), 5);
    EXPECT_EQ(reply[2], 2);
    EXPECT_EQ(link.Identify(reply, sizeof reply), 5);
    EXPECT_EQ(reply[2], 0);
}

// What each kind of port shows, in scan order, and that the scan still ends on the unit.
TEST_F(Scan, ReportsWhatEachPortShowed) {
    // Ports 0 to 10 show one state each: nothing on 0, a busy unit on 1, open failures on 2 and 3,
    // then silent, bad-checksum, refusing, foreign-model and version-zero units, stray bytes on 9
    // that form no frame, and a unit on 10.
    sim::SimUnit silent, damaged, refusing, foreign({.model = 0x55}),
        zero({.model = 0x82, .software = 0}), unit({.model = 0x78, .software = 15});
    silent.faults.silent = true;
    damaged.faults.badChecksum = true;
    refusing.faults.refuseAll = true;
    line.Plug(1, unit);
    line.MarkBusy(1);
    OpenFailure refused = MakeOpenFailure(OpenError::PermissionDenied, "/dev/ttyUSB2");
    refused.owner = "root";
    refused.group = "dialout";
    refused.mode = 0660;
    line.FailOpen(2, refused);
    line.FailOpen(3, MakeOpenFailure(OpenError::NotSerial, "/tmp/COM3"));
    // The holder lists appear in the text only where they bear on the failure: with Busy on port 1
    // and with NoReply on port 4.
    line.SetHolders(1, {{812, "minicom"}});
    line.SetHolders(4, {{815, "cat"}, {900, "screen"}});
    line.Plug(4, silent);
    line.Plug(5, damaged);
    line.Plug(6, refusing);
    line.Plug(7, foreign);
    line.Plug(8, zero);
    line.Plug(9, [](std::span<const uint8_t>) { return Bytes{0x41, 0x54, 0x0D}; });
    line.Plug(10, unit);

    std::vector<PortReport> seen;
    ASSERT_TRUE(link.ScanPorts([&seen](const PortReport& r) { seen.push_back(r); }));
    const std::vector<PortState> expected = {
        PortState::Missing,   PortState::Busy,       PortState::PermissionDenied,
        PortState::NotSerial, PortState::NoReply,    PortState::Damaged,
        PortState::Refused,   PortState::OtherModel, PortState::SoftwareZero,
        PortState::Damaged,   PortState::Unit,
    };
    ASSERT_EQ(seen.size(), expected.size());
    for (size_t i = 0; i < seen.size(); ++i) {
        EXPECT_EQ(seen[i].number, static_cast<int>(i));
        EXPECT_EQ(seen[i].state, expected[i]) << "port " << i;
    }
    // The report for the foreign port carries the model code from its reply.
    EXPECT_EQ(seen[7].model, 0x55);
    EXPECT_EQ(link.LastPort, 10);
    EXPECT_EQ(link.ModelCode, 0x78);
    // The units on ports 1 and 10 are left out of this count.
    for (auto* u : {&silent, &damaged, &refusing, &foreign, &zero}) {
        EXPECT_EQ(u->Requests().size(), 1u) << "one identification request each";
    }

    // Every line names the device, and who else holds it where that explains the failure.
    const std::vector<std::string> lines = {
        "",
        "sim port 1 is busy: held by pid 812 (minicom)",
        "permission denied on /dev/ttyUSB2: it belongs to the group dialout; add yourself "
        "with 'sudo usermod -aG dialout $USER', then log out and in again",
        "/tmp/COM3 is not a serial device",
        "no reply from sim port 4 within 500 ms; pid 815 (cat), pid 900 (screen) have it open "
        "too and may be taking the replies",
        "a damaged reply from sim port 5: bytes came, but no intact frame",
        "the device on sim port 6 refused the identification request",
        "a reply from unsupported model code 0x55 on sim port 7",
        "a unit on sim port 8 reporting software version 0 (not usable)",
        "a damaged reply from sim port 9: bytes came, but no intact frame",
        "a unit answered on sim port 10",
    };
    // Port 0, which has no device, describes as an empty string; each other line names its device,
    // and ports 1 and 4 also name their holders.
    for (size_t i = 0; i < seen.size(); ++i) {
        EXPECT_EQ(DescribePort(seen[i]), lines[i]) << "port " << i;
    }
}

// The advice for a refused open names a group only when joining it would help.
TEST(PermissionAdvice, NamesAGroupOnlyWhenItMayReadAndWrite) {
    // The cases show the advice to join a group only for group dialout at 0660; 0640 gives the
    // group no write, 0600 gives it nothing, a root group at 0660 still gets owner, group and mode
    // with advice to ask the administrator, and empty owner and group drop that detail.
    struct Case {
        const char* owner;
        const char* group;
        unsigned mode;
        std::string advice;
    };
    const std::vector<Case> cases = {
        {"root", "dialout", 0660,
         ": it belongs to the group dialout; add yourself with 'sudo usermod -aG dialout "
         "$USER', then log out and in again"},
        {"root", "dialout", 0640,
         ": owner root, group dialout, mode 0640; ask the administrator for read and write "
         "access to it"},
        {"root", "root", 0600,
         ": owner root, group root, mode 0600; ask the administrator for read and write access "
         "to it"},
        {"root", "root", 0660,
         ": owner root, group root, mode 0660; ask the administrator for read and write access "
         "to it"},
        {"", "", 0, "; ask the administrator for read and write access to it"},
    };
    for (const Case& c : cases) {
        OpenFailure failure = MakeOpenFailure(OpenError::PermissionDenied, "/dev/ttyUSB0");
        failure.owner = c.owner;
        failure.group = c.group;
        failure.mode = c.mode;
        EXPECT_EQ(DescribePermission(failure), "permission denied on /dev/ttyUSB0" + c.advice)
            << c.owner << ":" << c.group << " " << std::oct << c.mode;
    }
}

// A number stands for one device: when it is busy or gone, no other number is opened.
TEST_F(Scan, ABusyOrMissingPortIsReportedAndNoOtherIsOpened) {
    // A busy port 0 and a working unit on port 1: ConnectPort must not fall back to port 1.
    sim::SimUnit held({.model = 0x82, .software = 21}), other({.model = 0x78, .software = 15});
    line.Plug(0, held);
    line.MarkBusy(0);
    line.SetHolders(0, {{4242, "cat"}});
    line.Plug(1, other);
    const PortReport busy = link.ConnectPort(0);
    EXPECT_EQ(busy.state, PortState::Busy);
    EXPECT_EQ(DescribePort(busy), "sim port 0 is busy: held by pid 4242 (cat)");
    line.Unplug(0);
    EXPECT_EQ(link.ConnectPort(0).state, PortState::Missing);
    // Two attempts, both on 0, and the unit on port 1 never receives a request.
    EXPECT_EQ(line.Attempts(), (std::vector<int>{0, 0}));
    EXPECT_TRUE(other.Requests().empty());
    EXPECT_EQ(link.PortHandle, nullptr);
}

// An adapter pulled while connected: the exchange ends at once and says the port is
// gone rather than silent, and the device is named as having disappeared.
TEST_F(Scan, AnUnpluggedPortIsToldAsGoneNotSilent) {
    sim::SimUnit unit({.model = 0x82, .software = 21});
    line.Plug(2, unit);
    ASSERT_TRUE(link.ScanPorts());
    EXPECT_EQ(link.DevicePath(), "sim port 2");
    EXPECT_FALSE(link.PortGone());
    // Unplugged after the scan connected, the port makes the next Identify fail without the clock
    // moving, recorded as Gone rather than as a timeout.
    line.Unplug(2);
    const uint64_t start = clock.NowMs();
    EXPECT_EQ(link.Identify(), 0);
    EXPECT_EQ(clock.NowMs(), start) << "no waiting for a reply from a port that is gone";
    EXPECT_TRUE(link.PortGone());
    EXPECT_EQ(link.LastReplyOutcome(), ReplyOutcome::Gone);
    EXPECT_EQ(link.ErrorFlag, 1);
    EXPECT_EQ(DescribeDisappeared(link.DevicePath()), "sim port 2 disappeared (unplugged?)");
    {
        // Inside a LinkSequence, a step on the gone port ends Unanswered and the flow reports
        // itself lost.
        LinkSequence flow(link);  // a flow on a port that is gone goes no further
        EXPECT_FALSE(link.OpenBlockForReading(590));
        EXPECT_EQ(link.LastStep(), StepOutcome::Unanswered);
        EXPECT_TRUE(flow.Lost());
    }

    // Reconnecting by path finds nothing, and the unit still counts only the scan's request.
    const PortReport again = link.ConnectPath("sim port 2");
    EXPECT_EQ(again.state, PortState::Missing);
    EXPECT_TRUE(unit.Requests().size() == 1u) << "only the scan's identification arrived";
}

TEST_F(Scan, ConnectPortTouchesThatNumberOnly) {
    sim::SimUnit first({.model = 0x82, .software = 21}), second({.model = 0x78, .software = 15});
    line.Plug(2, first);
    line.Plug(5, second);
    // ConnectPort tries number 5 alone, although a unit also sits on 2.
    const PortReport report = link.ConnectPort(5);
    EXPECT_EQ(report.state, PortState::Unit);
    EXPECT_EQ(line.Attempts(), std::vector<int>{5});
    EXPECT_EQ(link.LastPort, 5);
    EXPECT_EQ(link.ModelCode, 0x78);
    EXPECT_NE(link.PortHandle, nullptr);
    EXPECT_TRUE(first.Requests().empty());

    line.ClearAttempts();
    // A failed ConnectPort closes the port already open, yet leaves LastPort at 5 and ErrorFlag at
    // 1.
    link.ErrorFlag = 1;
    EXPECT_EQ(link.ConnectPort(4).state, PortState::Missing);
    EXPECT_EQ(line.Attempts(), std::vector<int>{4});
    EXPECT_EQ(link.PortHandle, nullptr) << "the earlier port was closed first";
    EXPECT_EQ(link.LastPort, 5);
    EXPECT_EQ(link.ErrorFlag, 1);
}

// The window's plan: remote ports after the local numbers, or one port alone.
TEST_F(Scan, PlannedPathsAreTriedAfterTheNumbersAndLastPortStays) {
    sim::SimUnit local({.model = 0x82, .software = 21}), remote({.model = 0x78, .software = 15});
    // Number 300 lies beyond the 0 to 255 scan, so only its path in the plan reaches it.
    line.Plug(300, remote);  // beyond the numbers: reached by its path alone
    line.FailOpen(301, MakeOpenFailure(OpenError::Failed, "socket://far:2000", "no answer"));
    link.LastPort = 9;
    link.SetScanPlan(
        {.numbers = true, .onlyNumber = -1, .paths = {"socket://far:2000", "sim port 300"}});
    std::vector<std::string> told;
    // Only path reports, which carry a negative number, are collected; the failed path is
    // described by its failure's own message.
    ASSERT_TRUE(link.ScanPorts([&](const PortReport& r) {
        if (r.number < 0)
            told.push_back(r.device + ": " + DescribePort(r));
    }));
    // 256 numeric attempts without a unit, then the two paths in plan order.
    EXPECT_EQ(line.Attempts().size(), 256u + 2u) << "the numbers first, then each path";
    EXPECT_EQ(link.ModelCode, 0x78);
    EXPECT_EQ(link.DevicePath(), "sim port 300");
    // A unit found by path leaves LastPort at 9.
    EXPECT_EQ(link.LastPort, 9);
    EXPECT_EQ(told, (std::vector<std::string>{"socket://far:2000: no answer",
                                              "sim port 300: a unit answered on sim port 300"}));
    EXPECT_EQ(remote.Requests().size(), 1u);
    EXPECT_TRUE(local.Requests().empty());

    // A unit on a number comes first: the paths are not tried.
    line.Plug(2, local);
    line.ClearAttempts();
    ASSERT_TRUE(link.ScanPorts());
    EXPECT_EQ(link.ModelCode, 0x82);
    EXPECT_EQ(line.Attempts().size(), 256u);
}

TEST_F(Scan, APlanOfOnePortTouchesNothingElse) {
    sim::SimUnit a({.model = 0x82, .software = 21}), b({.model = 0x78, .software = 15});
    line.Plug(2, a);
    line.Plug(5, b);
    // onlyNumber limits the scan to port 5.
    link.SetScanPlan({.numbers = true, .onlyNumber = 5, .paths = {}});
    ASSERT_TRUE(link.ScanPorts());
    EXPECT_EQ(line.Attempts(), std::vector<int>{5});
    EXPECT_EQ(link.LastPort, 5);

    line.ClearAttempts();
    // A plan of one path opens only that path, and LastPort keeps the 5 from before.
    link.SetScanPlan({.numbers = false, .onlyNumber = -1, .paths = {"sim port 2"}});
    ASSERT_TRUE(link.ScanPorts());
    EXPECT_EQ(line.Attempts(), std::vector<int>{2});
    EXPECT_EQ(link.ModelCode, 0x82);
    EXPECT_EQ(link.LastPort, 5);

    line.Unplug(2);
    line.ClearAttempts();
    // With the path's unit unplugged the scan fails and leaves no port open, and neither unit
    // receives a second request.
    EXPECT_FALSE(link.ScanPorts());
    EXPECT_EQ(link.PortHandle, nullptr);
    EXPECT_TRUE(a.Requests().size() == 1u && b.Requests().size() == 1u);
}

}  // namespace
}  // namespace kq::test
