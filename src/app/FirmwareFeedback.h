#pragma once
// The firmware flow's feedback in the GUI: texts and progress in the status strip,
// the main window disabled during an image transfer, the message box and the beep.

#include <QWidget>

#include "app/StatusSink.h"
#include "firmware/UpgradeReport.h"
#include "platform/Beep.h"
#include "platform/Dialogs.h"

namespace kq {

class FirmwareFeedback : public UpgradeReport {
  public:
    FirmwareFeedback(StatusSink& strip, QWidget& mainWindow, UserDialogs& dialogs, Beeper& beeper)
        : strip_(strip), mainWindow_(mainWindow), dialogs_(dialogs), beeper_(beeper) {}

    void ShowStatus(const std::string& text, int durationMs, bool wait) override;
    void SetProgress(int range, int position) override;
    void EnableMainWindow(bool enabled) override;
    void ShowMessageBox(const std::string& text) override;
    void Beep(int frequencyHz, int durationMs) override;

  private:
    StatusSink& strip_;
    QWidget& mainWindow_;
    UserDialogs& dialogs_;
    Beeper& beeper_;
};

}  // namespace kq
