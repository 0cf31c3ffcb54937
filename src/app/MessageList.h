#pragma once
// Every message of the session with its time, newest last: opened from the status
// strip, it stays open beside the window (never modal) and follows new messages.

#include <QDialog>
#include <QListWidget>

#include <span>

#include "app/CInfo.h"

namespace kq {

class MessageList : public QDialog {
    Q_OBJECT
  public:
    MessageList(int language, QWidget* parent);

    // Shows messages; the newest stays in view unless the user scrolled up.
    void Show(std::span<const CInfo::Said> messages);
    const QListWidget& Lines() const { return *lines_; }

  private:
    QListWidget* lines_;
};

}  // namespace kq
