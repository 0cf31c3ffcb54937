#pragma once
// Runs a Session on a thread of its own until it ends. Destroying it asks the session
// to quit and waits for the thread, so no exchange outlives its owner.

#include <thread>

#include "session/Session.h"

namespace kq {

class SessionThread {
  public:
    explicit SessionThread(Session& session);
    ~SessionThread();
    SessionThread(const SessionThread&) = delete;
    SessionThread& operator=(const SessionThread&) = delete;

  private:
    Session& session_;
    std::thread thread_;
};

}  // namespace kq
