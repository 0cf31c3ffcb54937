// A program that closes while a scan waits on a remote port that does not answer: the
// connection, the Telnet negotiation and the identification are all given up at once,
// and nothing is left open.

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <string>
#include <thread>

#include "LoopbackSockets.h"
#include "link/CXmit.h"
#include "platform/Clock.h"
#include "platform/SystemPorts.h"

namespace kq::test {
namespace {

using SteadyClock = std::chrono::steady_clock;

TEST(NetworkClose, AScanWaitingOnARemotePortEndsAtOnceWhenCancelled) {
    const LoopbackListener full(true);     // the connection never comes
    const LoopbackListener silent(false);  // connects, then never says a word
    const auto at = [](const char* scheme, const LoopbackListener& l) {
        return std::string(scheme) + "127.0.0.1:" + std::to_string(l.Port());
    };
    for (const std::string& address : {at("socket://", full), at("rfc2217://", full),
                                       at("rfc2217://", silent), at("socket://", silent)}) {
        SCOPED_TRACE(address);
        auto opener = MakeSystemPortOpener();
        CXmit link(*opener, SystemClock());
        link.SetScanPlan({.numbers = false, .onlyNumber = -1, .paths = {address}, .names = {}});
        auto scan = std::async(std::launch::async, [&link] { return link.ScanPorts(); });
        // Well inside every wait: 3 s to connect or negotiate, 2 s for the first reply.
        ASSERT_EQ(scan.wait_for(std::chrono::milliseconds(300)), std::future_status::timeout);
        const auto cancelledAt = SteadyClock::now();
        link.CancelWaits();
        ASSERT_EQ(scan.wait_for(std::chrono::seconds(1)), std::future_status::ready)
            << "the scan ran out its deadline";
        EXPECT_LT(SteadyClock::now() - cancelledAt, std::chrono::milliseconds(250));
        EXPECT_FALSE(scan.get());
        EXPECT_EQ(link.PortHandle, nullptr);
        // Given up for good: a later open fails at once instead of waiting again.
        const auto again = SteadyClock::now();
        EXPECT_NE(link.ConnectPath(address).state, PortState::Unit);
        EXPECT_LT(SteadyClock::now() - again, std::chrono::milliseconds(250));
    }
}

}  // namespace
}  // namespace kq::test
