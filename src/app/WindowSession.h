#pragma once
// The window and the unit's session, wired as the program runs them: the window's
// intents go to the session, and the session's events reach the window on the
// window's thread, queued, so that the session never waits for the window.

#include <functional>
#include <memory>

#include "app/AppSettings.h"
#include "app/CKQ300IfaceDlg.h"
#include "session/Session.h"
#include "session/SessionThread.h"

namespace kq {

class WindowSession {
  public:
    // Sees every event on the window's thread, right after the window has shown it.
    using Observer = std::function<void(const SessionEvent&)>;

    // The session takes the link, to scan as the settings plan it (ScanPlanFor); the
    // window's intents go to it from now on. Call
    // the window's OnInitDialog afterwards, then Start.
    WindowSession(CKQ300IfaceDlg& dialog, CXmit& link, Clock& clock, Beeper& beeper,
                  const AppSettings& settings, Observer observer = {});
    // Asks the session to quit and waits for its thread; the window must outlive it.
    ~WindowSession();
    WindowSession(const WindowSession&) = delete;
    WindowSession& operator=(const WindowSession&) = delete;

    // Arms the first connect attempt and starts the session's thread.
    void Start();
    // Asks the session to quit and waits for its thread: a step under way ends first.
    void Stop();

    Session& Unit() { return session_; }

  private:
    Session session_;
    std::unique_ptr<SessionThread> thread_;
};

}  // namespace kq
