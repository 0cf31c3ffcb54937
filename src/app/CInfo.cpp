#include "app/CInfo.h"

#include "app/DialogUnits.h"
#include "app/MessageList.h"
#include "text/Phrases.h"

namespace kq {
namespace {

// Template 133 places the text at 6,6 (333 wide, one line of 11) and the bar at 6,17;
// the text leaves room at its right for the button of the message list.
constexpr int kLeft = 6, kTop = 6, kLineHeight = 11, kBarWidth = 336, kBarHeight = 11;
constexpr int kButtonWidth = 48, kGap = 3;
constexpr int kBottomMargin = 13;  // below the bar, as the template leaves it

}  // namespace

CInfo::CInfo(Clock& clock, QWidget* parent, int language)
    : QWidget(parent),
      clock_(clock),
      language_(language),
      text_(new QLabel(this)),
      progress_(new QProgressBar(this)),
      messagesButton_(new QToolButton(this)) {
    setFont(DialogFont());
    const DialogUnits du(font());
    resize(du.X(kTemplateWidth), du.Y(kTemplateHeight));
    text_->setObjectName("1055");
    text_->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    text_->setWordWrap(true);  // a long text wraps instead of being cut at the edge
    text_->setTextFormat(Qt::PlainText);
    text_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    progress_->setObjectName("1000");
    progress_->setRange(0, 100);
    progress_->setValue(0);
    progress_->setTextVisible(false);
    messagesButton_->setObjectName("messages");
    messagesButton_->setText(QString::fromStdString(Tr(language_, "Messages")));
    messagesButton_->setToolTip(
        QString::fromStdString(Tr(language_, "Every message since the start, with its time")));
    messagesButton_->setAutoRaise(true);
    messagesButton_->setFocusPolicy(Qt::NoFocus);
    connect(messagesButton_, &QToolButton::clicked, this, [this] { OpenMessages(); });

    QPalette grey = palette();
    grey.setColor(QPalette::WindowText, QColor(96, 96, 96));
    grey.setColor(QPalette::Text, QColor(96, 96, 96));
    text_->setPalette(grey);
    // The image transfer disables the main window and the module transfer does not; the
    // bar looks the same either way.
    for (const auto role :
         {QPalette::Highlight, QPalette::HighlightedText, QPalette::Base, QPalette::Window,
          QPalette::Button, QPalette::Text, QPalette::WindowText, QPalette::Light, QPalette::Dark,
          QPalette::Mid, QPalette::Shadow}) {
        grey.setColor(QPalette::Disabled, role, grey.color(QPalette::Active, role));
    }
    progress_->setPalette(grey);

    timer1_.setSingleShot(true);
    connect(&timer1_, &QTimer::timeout, this, &CInfo::OnTimer);
    Relayout();
    hide();
}

CInfo::~CInfo() {
    if (list_) {
        delete list_.data();  // a top-level window of its own, not a child
    }
}

void CInfo::Relayout() {
    const DialogUnits du(font());
    const int width = du.X(kBarWidth);
    const int textWidth = width - du.X(kButtonWidth + kGap);
    const int lineHeight = du.Y(kLineHeight);
    const int textHeight = text_->text().isEmpty()
                               ? lineHeight
                               : std::max(lineHeight, text_->heightForWidth(textWidth));
    text_->setGeometry(du.X(kLeft), du.Y(kTop), textWidth, textHeight);
    messagesButton_->setGeometry(du.X(kLeft) + width - du.X(kButtonWidth), du.Y(kTop) - 2,
                                 du.X(kButtonWidth), lineHeight + 3);
    const int barTop = du.Y(kTop) + textHeight;
    progress_->setGeometry(du.X(kLeft), barTop, width, du.Y(kBarHeight));
    const int wanted =
        std::max(du.Y(kTemplateHeight), barTop + du.Y(kBarHeight) + du.Y(kBottomMargin));
    if (wanted != height()) {
        resize(width + du.X(kTemplateWidth - kBarWidth), wanted);
        emit heightChanged();
    }
}

void CInfo::Display(const QString& text) {
    text_->setText(text);
    text_->setToolTip(text);
    Relayout();
}

void CInfo::Remember(const QString& text) {
    if (text.isEmpty()) {
        return;
    }
    const QDateTime now = QDateTime::currentDateTime();
    if (!said_.empty() && said_.back().text == text) {
        said_.back().at = now;
        ++said_.back().times;
    } else {
        said_.push_back({now, text, 1});
    }
    if (list_) {
        list_->Show(said_);
    }
}

MessageList* CInfo::OpenMessages() {
    if (!list_) {
        list_ = new MessageList(language_, window());
        list_->setWindowFlag(Qt::Tool);
    }
    list_->Show(said_);
    list_->show();
    list_->raise();
    return list_;
}

void CInfo::ShowStatus(const QString& text, int durationMs, bool wait) {
    Display(text);
    timer1_.start(durationMs);  // replaces an earlier display time
    show();
    repaint();  // visible even while the caller keeps the thread busy
    Remember(text);
    emit statusShown(text);
    if (wait) {
        clock_.SleepMs(durationMs);
    }
}

void CInfo::ShowOutcome(const QString& text) {
    outcome_ = text;
    timer1_.stop();  // a passing text gives way to the outcome
    Display(text);
    show();
    Remember(text);
    if (!text.isEmpty()) {
        emit statusShown(text);
    }
}

void CInfo::WithdrawOutcome(const QString& text) {
    if (outcome_ != text || text.isEmpty()) {
        return;
    }
    outcome_.clear();
    if (!timer1_.isActive()) {
        Display(outcome_);
    }
}

void CInfo::OnTimer() {
    timer1_.stop();
    Display(outcome_);  // the strip and its bar stay as they are
}

void CInfo::SetProgress(int range, int position) {
    if (range == 0) {
        progress_->hide();
        currentRange_ = 0;
        return;
    }
    if (range != currentRange_) {
        progress_->setRange(0, range);
        progress_->show();
    }
    currentRange_ = range;
    progress_->setValue(position);
    // The firmware transfer keeps the thread busy: the bar is drawn now, not later.
    progress_->repaint();
}

}  // namespace kq
