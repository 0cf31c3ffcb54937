/*
 * Builds a list window that deletes itself when closed and rebuilds the whole list from whatever
 * messages it is handed.
 */
#include "app/MessageList.h"

#include <QScrollBar>
#include <QVBoxLayout>

#include "text/Phrases.h"

namespace kq {

MessageList::MessageList(int language, QWidget* parent)
    : QDialog(parent), lines_(new QListWidget(this)) {
    setWindowTitle(QString::fromStdString(Tr(language, "Messages")));
    setAttribute(Qt::WA_DeleteOnClose);
    setModal(false);
    lines_->setWordWrap(true);
    lines_->setTextElideMode(Qt::ElideNone);
    lines_->setSelectionMode(QAbstractItemView::ExtendedSelection);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(4, 4, 4, 4);
    layout->addWidget(lines_);
    resize(560, 300);
}

void MessageList::Show(std::span<const CInfo::Said> messages) {
    QScrollBar* bar = lines_->verticalScrollBar();
    // Taken before clear(), which changes the scroll range; an empty list counts as at the end,
    // since value and maximum are both 0.
    const bool atEnd = bar->value() == bar->maximum();
    lines_->clear();
    for (const CInfo::Said& said : messages) {
        QString line =
            said.at.toString(QStringLiteral("HH:mm:ss")) + QStringLiteral("  ") + said.text;
        // A message said repeatedly shows its count once, e.g. times 3 appends "  (×3)".
        if (said.times > 1) {
            line += QStringLiteral("  (\u00d7%1)").arg(said.times);
        }
        lines_->addItem(line);
    }
    if (atEnd) {
        lines_->scrollToBottom();
    }
}

}  // namespace kq
