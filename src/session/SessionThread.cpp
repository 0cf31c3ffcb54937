#include "session/SessionThread.h"

namespace kq {
namespace {

// The longest sleep between looks at the clock: a clock that jumps is caught up soon.
constexpr int kLongestWaitMs = 50;

}  // namespace

SessionThread::SessionThread(Session& session) : session_(session) {
    thread_ = std::thread([this] {
        while (!session_.Ended()) {
            session_.RunDue();
            session_.WaitForWork(kLongestWaitMs);
        }
    });
}

SessionThread::~SessionThread() {
    session_.RequestQuit();
    if (thread_.joinable()) {
        thread_.join();
    }
}

}  // namespace kq
