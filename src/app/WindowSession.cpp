#include "app/WindowSession.h"

#include <QMetaObject>
#include <cstdlib>
#include <utility>

namespace kq {
namespace {

// The running session, for a program that ends through exit() (Qt does so when the
// X11 connection breaks): the session still ends as after a close, finishing a step
// under way and giving the port back with its settings.
WindowSession* running = nullptr;

void EndRunningSession() {
    if (running != nullptr) {
        running->Stop();
    }
}

}  // namespace

WindowSession::WindowSession(CKQ300IfaceDlg& dialog, CXmit& link, Clock& clock, Beeper& beeper,
                             const AppSettings& settings, Observer observer)
    : session_(link, clock, beeper,
               {settings.AppFolder, settings.FirmwareFolder, settings.ManufacturerMode != 0,
                settings.LanguageIndex},
               [&dialog, observer = std::move(observer)](const SessionEvent& event) {
                   QMetaObject::invokeMethod(
                       &dialog,
                       [&dialog, observer, event] {
                           dialog.OnSessionEvent(event);
                           if (observer) {
                               observer(event);
                           }
                       },
                       Qt::QueuedConnection);
               }) {
    link.SetScanPlan(ScanPlanFor(settings));
    dialog.post = [this](SessionIntent intent) { session_.Post(std::move(intent)); };
    dialog.requestQuit = [this](std::optional<ConfigRecord> record, std::u16string logoName) {
        return session_.RequestQuit(std::move(record), std::move(logoName));
    };
}

WindowSession::~WindowSession() {
    Stop();  // before the window the events go to
}

void WindowSession::Stop() {
    thread_.reset();
    if (running == this) {
        running = nullptr;
    }
}

void WindowSession::Start() {
    session_.Start();
    thread_ = std::make_unique<SessionThread>(session_);
    static const bool registered = std::atexit(EndRunningSession) == 0;
    (void)registered;
    running = this;
}

}  // namespace kq
