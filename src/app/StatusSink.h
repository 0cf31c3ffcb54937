#pragma once
// Where feedback goes: one line of text for a while, the outcome of the last thing
// done until another replaces it, and a progress bar.

#include <QString>

namespace kq {

class StatusSink {
  public:
    virtual ~StatusSink() = default;
    // Shows text now and clears it after durationMs; with wait, returns only after that time.
    // Once cleared, the outcome shown before comes back.
    virtual void ShowStatus(const QString& text, int durationMs, bool wait) = 0;
    // Shows text now and keeps it until the next outcome replaces it; an empty text ends
    // the outcome shown.
    virtual void ShowOutcome(const QString& text) = 0;
    // Ends the outcome shown when it is still text (a check that now passes).
    virtual void WithdrawOutcome(const QString& text) = 0;
    // Range 0 hides the bar; any other range shows it with bounds 0..range at position.
    virtual void SetProgress(int range, int position) = 0;
};

}  // namespace kq
