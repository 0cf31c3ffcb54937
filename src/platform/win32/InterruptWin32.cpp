#include <windows.h>

#include <atomic>

#include "platform/Interrupt.h"

namespace kq {
namespace {

std::atomic<bool> interrupted = false;

BOOL WINAPI OnConsoleEvent(DWORD event) {
    switch (event) {
        case CTRL_C_EVENT:
        case CTRL_BREAK_EVENT:
            interrupted = true;
            return TRUE;
        default:
            return FALSE;  // closing the console or logging off ends the process anyway
    }
}

}  // namespace

void CatchInterrupts() {
    SetConsoleCtrlHandler(OnConsoleEvent, TRUE);
}

bool Interrupted() {
    return interrupted;
}

}  // namespace kq
