/*
 * SIGINT, SIGTERM and SIGHUP only set an atomic flag that Interrupted reports, so the program ends
 * where it chooses instead of being killed.
 */
#include <signal.h>

#include <atomic>

#include "platform/Interrupt.h"

namespace kq {
namespace {

std::atomic<bool> interrupted = false;

void OnInterrupt(int) {
    interrupted = true;
}

}  // namespace

void CatchInterrupts() {
    struct sigaction action {};
    action.sa_handler = OnInterrupt;
    sigemptyset(&action.sa_mask);
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
    sigaction(SIGHUP, &action, nullptr);
}

bool Interrupted() {
    return interrupted;
}

}  // namespace kq
