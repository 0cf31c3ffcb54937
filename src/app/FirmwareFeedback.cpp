/*
 * Passes each report of the firmware flow straight on: texts and progress go to the status strip,
 * enabling to the main window, messages to the user dialogs and tones to the beeper.
 */
#include "app/FirmwareFeedback.h"

#include <QString>

namespace kq {

// Only the text changes form, from std::string to QString.
void FirmwareFeedback::ShowStatus(const std::string& text, int durationMs, bool wait) {
    strip_.ShowStatus(QString::fromStdString(text), durationMs, wait);
}

void FirmwareFeedback::SetProgress(int range, int position) {
    strip_.SetProgress(range, position);
}

void FirmwareFeedback::EnableMainWindow(bool enabled) {
    mainWindow_.setEnabled(enabled);
}

void FirmwareFeedback::ShowMessageBox(const std::string& text) {
    dialogs_.ShowMessage(text);
}

void FirmwareFeedback::Beep(int frequencyHz, int durationMs) {
    beeper_.Beep(frequencyHz, durationMs);
}

}  // namespace kq
