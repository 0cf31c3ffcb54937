// The time-outs a Windows port waits with: no spinning, and never a wait without end.

#include <gtest/gtest.h>

#include <climits>

#include "platform/win32/CommTimeouts.h"

namespace kq::test {
namespace {

TEST(Win32Timeouts, AWaitSleepsUntilBytesComeOrTheDeadline) {
    for (const int ms : {1, 200, 500, 50000}) {
        const COMMTIMEOUTS t = win32::ReadTimeoutsFor(ms);
        // Interval 1 ms, no multiplier, the whole wait as constant: the read ends soon
        // after a reply, and with nothing at the deadline, and never spins.
        EXPECT_EQ(t.ReadIntervalTimeout, 1u) << ms;
        EXPECT_EQ(t.ReadTotalTimeoutMultiplier, 0u) << ms;
        EXPECT_EQ(t.ReadTotalTimeoutConstant, static_cast<DWORD>(ms)) << ms;
    }
}

TEST(Win32Timeouts, NoWaitReturnsAtOnce) {
    for (const int ms : {0, -5}) {
        const COMMTIMEOUTS t = win32::ReadTimeoutsFor(ms);
        // MAXDWORD, 0, 0: return at once with what is there, even nothing.
        EXPECT_EQ(t.ReadIntervalTimeout, MAXDWORD) << ms;
        EXPECT_EQ(t.ReadTotalTimeoutMultiplier, 0u) << ms;
        EXPECT_EQ(t.ReadTotalTimeoutConstant, 0u) << ms;
    }
}

TEST(Win32Timeouts, EveryWaitEnds) {
    // A constant of MAXDWORD would read as "wait for ever" to some drivers.
    EXPECT_LT(win32::ReadTimeoutsFor(INT_MAX).ReadTotalTimeoutConstant, MAXDWORD);
    EXPECT_GT(win32::ReadTimeoutsFor(500).WriteTotalTimeoutConstant, 0u)
        << "a wedged adapter must not hang a write";
}

}  // namespace
}  // namespace kq::test
