// Reply deadlines on a network port: each grows by the round trip the identification
// exchanges measured there, between a floor and a ceiling, and the bytes sent stay
// those of a local line.

#include "LinkFixture.h"

namespace kq::test {
namespace {

const Bytes kIdentification = {0x02, 0xF4, 0x04, 0x82, 0x15, 0x00, 0x03, 0x64};
const Bytes kAccepted = {0x02, 0xF0, 0xF0};
constexpr int kOpenFileDeadlineMs = 200;  // OpenUnitFile's deadline on a local line

class NetworkDeadline : public LinkFixture {
  protected:
    // Port 0 answers the identification, and the file-open request only when
    // answerFiles is set.
    void Plug(int oneWayMs, bool answerFiles) {
        if (oneWayMs >= 0) {
            line.SetNetworked(0, oneWayMs);
        }
        line.Plug(0, [this, answerFiles](std::span<const uint8_t> sent) {
            sentBytes.insert(sentBytes.end(), sent.begin(), sent.end());
            const uint8_t command = sent.size() > 1 ? (sent[1] & 0xF0) : 0;
            return command == 0x10 ? kIdentification : answerFiles ? kAccepted : Bytes{};
        });
    }
    // How long a file-open request waited for a reply that never came.
    uint64_t SilentWait() {
        const uint64_t start = clock.NowMs();
        EXPECT_FALSE(link.OpenUnitFile(u"/mnt/logo.dg1"));
        EXPECT_EQ(link.LastStep(), StepOutcome::Unanswered);
        return clock.NowMs() - start;
    }
    Bytes sentBytes;
};

struct WaitCase {
    const char* name;
    int oneWayMs;         // -1: a local line
    int identifications;  // before the request
    int expectedWaitMs;
};

void PrintTo(const WaitCase& c, std::ostream* os) {
    *os << c.name;
}

class NetworkWait : public NetworkDeadline, public ::testing::WithParamInterface<WaitCase> {};

TEST_P(NetworkWait, SilentRequestWaitsItsDeadlinePlusTheAllowance) {
    const WaitCase& c = GetParam();
    Plug(c.oneWayMs, false);
    ASSERT_EQ(link.ConnectPath("sim port 0").state, PortState::Unit);
    for (int i = 1; i < c.identifications; ++i) {
        ASSERT_NE(link.Identify(), 0);
    }
    EXPECT_EQ(SilentWait(), static_cast<uint64_t>(c.expectedWaitMs));
}

const WaitCase kWaits[] = {
    {"local_line", -1, 1, kOpenFileDeadlineMs},
    {"loopback_takes_the_floor", 1, 1, kOpenFileDeadlineMs + kRoundTripFloorMs},
    {"round_trip_300", 150, 1, kOpenFileDeadlineMs + 300},
    {"beyond_the_ceiling", 800, 1, kOpenFileDeadlineMs + kRoundTripCeilingMs},
};
INSTANTIATE_TEST_SUITE_P(Ports, NetworkWait, ::testing::ValuesIn(kWaits),
                         [](const auto& param) { return std::string(param.param.name); });

TEST_F(NetworkDeadline, UnitThreeHundredMsAwayAnswersAsOnTheDesk) {
    // A reply 300 ms after the request misses the local deadline of 200 ms.
    Plug(150, true);
    ASSERT_EQ(link.ConnectPath("sim port 0").state, PortState::Unit);
    EXPECT_EQ(link.NetworkAllowanceMs(), 300);
    sentBytes.clear();
    EXPECT_TRUE(link.OpenUnitFile(u"/a"));
    EXPECT_EQ(link.ErrorFlag, 0);
    // The wire bytes are a local line's: 02 A4 04 00 2F 61 00 checksum.
    EXPECT_EQ(sentBytes,
              (Bytes{0x02, 0xA4, 0x04, 0x00, 0x2F, 0x61, 0x00, 0xA4 ^ 0x04 ^ 0x2F ^ 0x61}));
}

TEST_F(NetworkDeadline, AllowanceFollowsTheRecentRoundTripsOfTheDeviceInUse) {
    Plug(150, true);
    link.PortHandle = line.Open(0);  // opened, not yet identified
    EXPECT_EQ(link.NetworkAllowanceMs(), kRoundTripCeilingMs);
    ASSERT_NE(link.Identify(), 0);
    EXPECT_EQ(link.NetworkAllowanceMs(), 300);
    // The network gets faster: the slow round trip counts until eight newer ones replace it.
    line.SetNetworked(0, 40);
    for (int i = 0; i < 7; ++i) {
        ASSERT_NE(link.Identify(), 0);
        EXPECT_EQ(link.NetworkAllowanceMs(), 300);
    }
    ASSERT_NE(link.Identify(), 0);
    EXPECT_EQ(link.NetworkAllowanceMs(), 80);

    line.SetNetworked(1, 10);
    line.Plug(1, [](std::span<const uint8_t>) { return kIdentification; });
    link.ClosePort();
    link.PortHandle = line.Open(1);
    ASSERT_EQ(link.ConnectPath("sim port 1").state, PortState::Unit);
    EXPECT_EQ(link.NetworkAllowanceMs(), kRoundTripFloorMs);  // 20 ms measured there
}

TEST_F(NetworkDeadline, TheWaitForAMissingUnitIsToldWithTheAllowance) {
    line.SetNetworked(0, 5);
    line.Plug(0, [](std::span<const uint8_t>) { return Bytes{}; });
    const PortReport report = link.ConnectPath("sim port 0");
    EXPECT_EQ(report.state, PortState::NoReply);
    EXPECT_EQ(DescribePort(report), "no reply from sim port 0 within " +
                                        std::to_string(500 + kRoundTripCeilingMs) + " ms");
}

}  // namespace
}  // namespace kq::test
