#include "app/WindowSession.h"

#include <QMetaObject>
#include <utility>

namespace kq {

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
    dialog.post = [this](SessionIntent intent) { session_.Post(std::move(intent)); };
    dialog.requestQuit = [this] { session_.RequestQuit(); };
}

WindowSession::~WindowSession() {
    thread_.reset();  // before the window the events go to
}

void WindowSession::Start() {
    session_.Start();
    thread_ = std::make_unique<SessionThread>(session_);
}

}  // namespace kq
