#pragma once
// What the firmware flow tells the person in front of the tool. The GUI shows it in
// the status strip and the main window; kqctl prints it on the terminal.

#include <string>

namespace kq {

class UpgradeReport {
  public:
    virtual ~UpgradeReport() = default;
    // A status line (UTF-8) shown now and cleared after durationMs; with wait, the
    // call returns only after that time.
    virtual void ShowStatus(const std::string& text, int durationMs, bool wait) = 0;
    // Range 0 hides the bar; any other range shows it at position within 0..range.
    virtual void SetProgress(int range, int position) = 0;
    // The main window stays disabled while an image goes to the unit.
    virtual void EnableMainWindow(bool enabled) = 0;
    // A modal box with an OK button; returns once it is closed.
    virtual void ShowMessageBox(const std::string& text) = 0;
    virtual void Beep(int frequencyHz, int durationMs) = 0;
};

// Tells nothing, waits for nothing: for a check whose outcome the caller reads from the
// result (a recipe's image, a campaign); override what is to be heard.
class QuietUpgradeReport : public UpgradeReport {
  public:
    void ShowStatus(const std::string&, int, bool) override {}
    void SetProgress(int, int) override {}
    void EnableMainWindow(bool) override {}
    void ShowMessageBox(const std::string&) override {}
    void Beep(int, int) override {}
};

}  // namespace kq
