#pragma once
// The time-outs a Windows serial port runs with while the link waits for a reply.

#include <windows.h>

#include <algorithm>

namespace kq::win32 {

// Gives up on a write that the driver does not take within this time (a wedged adapter).
constexpr DWORD kWriteStallMs = 2000;
// A pause on the line this long ends a read that has bytes.
constexpr DWORD kQuietLineMs = 1;

// Waiting (timeoutMs > 0): ReadFile sleeps until the first byte comes, then returns
// once the line has been quiet for 1 ms (a reply at 115200 baud has no such gaps) or
// timeoutMs have passed. The wait costs no CPU and the link's deadline still bounds
// the whole reply. (MAXDWORD, MAXDWORD, timeout would return with the first byte on
// Windows, but wine ignores that special case and sleeps the whole time-out.)
// Not waiting (timeoutMs <= 0): MAXDWORD, 0, 0 returns at once with what is there.
inline COMMTIMEOUTS ReadTimeoutsFor(int timeoutMs) {
    COMMTIMEOUTS t{};
    if (timeoutMs > 0) {
        t.ReadIntervalTimeout = kQuietLineMs;
        // MAXDWORD itself would mean "no time-out" to some drivers.
        t.ReadTotalTimeoutConstant = std::min<DWORD>(static_cast<DWORD>(timeoutMs), MAXDWORD - 1);
    } else {
        t.ReadIntervalTimeout = MAXDWORD;
    }
    t.WriteTotalTimeoutMultiplier = 1;  // ten bits a byte at 115200 baud is under 0.1 ms
    t.WriteTotalTimeoutConstant = kWriteStallMs;
    return t;
}

}  // namespace kq::win32
