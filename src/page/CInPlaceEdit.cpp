#include "page/CInPlaceEdit.h"

#include <QAbstractItemView>
#include <QFocusEvent>
#include <QKeyEvent>
#include <QStyle>
#include <QStyleOptionFrame>

#include <algorithm>

namespace kq {
namespace {

constexpr int kTextSlack = 5;  // pixels beyond the text when widening
// The margin a line edit keeps on each side of its text, inside its frame.
constexpr int kInnerMargin = 2;

bool IsEnter(int key) {
    return key == Qt::Key_Return || key == Qt::Key_Enter;
}

}  // namespace

CInPlaceEdit::CInPlaceEdit(int item, int subItem, const QString& initialText,
                           QAbstractItemView* list)
    : QLineEdit(list->viewport()),
      itemIndex_(item),
      subItemIndex_(subItem),
      initialText_(initialText),
      list_(list) {
    setFont(list->font());
    setText(initialText_);
    selectAll();
    // Only what the user does widens the editor.
    connect(this, &QLineEdit::textEdited, this, &CInPlaceEdit::GrowToText);
    connect(this, &QLineEdit::textEdited, this, [this] { ShowRefused(false); });
}

void CInPlaceEdit::PlaceOver(const QRect& cell) {
    setGeometry(cell.x(), cell.y(), std::max(cell.width(), grownWidth_), cell.height());
}

bool CInPlaceEdit::event(QEvent* event) {
    // Enter, Escape, Delete and Ctrl combinations belong to the editor: no shortcut
    // of the window and no default button may take them first.
    if (event->type() == QEvent::ShortcutOverride) {
        const auto* key = static_cast<QKeyEvent*>(event);
        if (IsEnter(key->key()) || key->key() == Qt::Key_Escape || key->key() == Qt::Key_Delete ||
            key->modifiers().testFlag(Qt::ControlModifier)) {
            event->accept();
            return true;
        }
    }
    return QLineEdit::event(event);
}

void CInPlaceEdit::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Escape || IsEnter(event->key())) {
        event->accept();  // never on to the page or the dialog's default button
        escapePressed_ = event->key() == Qt::Key_Escape;
        if (!escapePressed_ && accepts && !accepts(text())) {
            // Refused: the user corrects it here, with every key still going to the cell.
            ShowRefused(true);
            selectAll();
            setFocus(Qt::OtherFocusReason);
            return;
        }
        if (list_) {
            list_->setFocus(Qt::OtherFocusReason);
        }
        // Without an active window no focus moves; the edit ends all the same.
        End();
        return;
    }
    QLineEdit::keyPressEvent(event);
}

void CInPlaceEdit::focusOutEvent(QFocusEvent* event) {
    QLineEdit::focusOutEvent(event);
    // The editor's own context menu takes the focus only while it is open.
    if (event->reason() != Qt::PopupFocusReason) {
        End();
    }
}

void CInPlaceEdit::ShowRefused(bool refused) {
    if (refused == refused_) {
        return;
    }
    refused_ = refused;
    QPalette shown = palette();
    shown.setColor(QPalette::Base, refused ? QColor(255, 205, 205)
                                           : parentWidget()->palette().color(QPalette::Base));
    setPalette(shown);
}

void CInPlaceEdit::End() {
    if (ended_) {
        return;
    }
    ended_ = true;
    emit EndLabelEdit(itemIndex_, subItemIndex_,
                      escapePressed_ ? std::nullopt : std::optional<QString>(text()));
}

int CInPlaceEdit::WidthForText(int textWidth) const {
    QStyleOptionFrame option;
    initStyleOption(&option);
    const QMargins margins = textMargins();
    const QSize contents(textWidth + 2 * kInnerMargin + margins.left() + margins.right(), height());
    return style()->sizeFromContents(QStyle::CT_LineEdit, &option, contents, this).width();
}

void CInPlaceEdit::GrowToText() {
    const int wanted = WidthForText(fontMetrics().horizontalAdvance(text()) + kTextSlack);
    if (wanted <= width() || parentWidget() == nullptr) {
        return;
    }
    // Up to the right edge of the list's client area, never past it.
    const int right = std::min(x() + wanted, parentWidget()->width());
    if (right - x() <= width()) {
        return;
    }
    grownWidth_ = right - x();
    resize(grownWidth_, height());
    update();
}

}  // namespace kq
