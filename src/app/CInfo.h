#pragma once
// The status strip at the bottom of the main window: a line of text shown for a
// while, the outcome of the last thing done (kept until another replaces it), and a
// progress bar. A text too long for one line wraps and the strip grows; every text
// shown is kept, with its time, in a list the strip's button opens.

#include <QDateTime>
#include <QLabel>
#include <QPointer>
#include <QProgressBar>
#include <QTimer>
#include <QToolButton>
#include <QWidget>

#include <vector>

#include "app/StatusSink.h"
#include "platform/Clock.h"

namespace kq {

class MessageList;

class CInfo : public QWidget, public StatusSink {
    Q_OBJECT
  public:
    // Template 133.
    static constexpr int kTemplateWidth = 349, kTemplateHeight = 41;

    // clock serves the waiting form of ShowStatus; language, the strip's own words.
    CInfo(Clock& clock, QWidget* parent, int language = 0);
    ~CInfo() override;

    void ShowStatus(const QString& text, int durationMs, bool wait) override;
    void ShowOutcome(const QString& text) override;
    void WithdrawOutcome(const QString& text) override;
    void SetProgress(int range, int position) override;

    // The strip's timer: the display time has passed; the outcome shows again.
    void OnTimer();

    QString Text() const { return text_->text(); }
    QString Outcome() const { return outcome_; }
    bool TextTimerActive() const { return timer1_.isActive(); }
    int TextTimerInterval() const { return timer1_.interval(); }
    const QProgressBar& Progress() const { return *progress_; }

    // Every text shown since the start, oldest first; a text shown again right after
    // itself counts as one, with its last time.
    struct Said {
        QDateTime at;
        QString text;
        int times = 1;
    };
    const std::vector<Said>& Messages() const { return said_; }
    // Opens the list of messages (the strip's button does); it follows new messages.
    MessageList* OpenMessages();

  signals:
    void statusShown(const QString& text);
    // The text needs another height: the window lays itself out again.
    void heightChanged();

  private:
    void Display(const QString& text);
    void Remember(const QString& text);
    // Places text, bar and button for the text shown; the strip is at least the
    // template's height.
    void Relayout();

    Clock& clock_;
    int language_;
    QLabel* text_;
    QProgressBar* progress_;
    QToolButton* messagesButton_;
    QTimer timer1_;
    int currentRange_ = 0;
    QString outcome_;
    std::vector<Said> said_;
    QPointer<MessageList> list_;
};

}  // namespace kq
