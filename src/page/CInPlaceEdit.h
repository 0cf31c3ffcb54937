#pragma once
// A one-line editor laid over one cell of a list, for one edit. It holds the focus
// from its creation; any loss of focus ends the edit (Enter and Escape move the focus
// to the list), and the end is reported exactly once with the text, or with none
// after Escape. What the text means is the receiver's business.

#include <QLineEdit>
#include <QPointer>
#include <QString>

#include <functional>
#include <optional>

class QAbstractItemView;

namespace kq {

class CInPlaceEdit : public QLineEdit {
    Q_OBJECT
  public:
    // An editor for cell (item, subItem) of list, showing initialText all selected,
    // in the list's font. It lives on the list's viewport; its owner places it.
    CInPlaceEdit(int item, int subItem, const QString& initialText, QAbstractItemView* list);

    int ItemIndex() const { return itemIndex_; }
    int SubItemIndex() const { return subItemIndex_; }
    const QString& InitialText() const { return initialText_; }
    bool EscapePressed() const { return escapePressed_; }
    bool Ended() const { return ended_; }

    // Lays the editor over cell (viewport coordinates), keeping any width it has grown to.
    void PlaceOver(const QRect& cell);

    // Whether Enter may end the edit with text; when it returns false the editor stays
    // open with the keyboard focus and its text selected, tinted until the user types
    // on (the check tells the user why). Unset: Enter always ends the edit.
    std::function<bool(const QString&)> accepts;
    // Ends the edit with the text as it stands, as leaving the cell does.
    void Finish() { End(); }
    bool Refused() const { return refused_; }

  signals:
    // The end of the edit, sent once: the editor's text, or none when Escape ended it.
    void EndLabelEdit(int item, int subItem, std::optional<QString> text);

  protected:
    bool event(QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;

  private:
    // Widens the editor to show its whole text plus 5 pixels, up to the list's right
    // edge; it never narrows.
    void GrowToText();
    // The editor's width that leaves textWidth pixels for the text inside the frame.
    int WidthForText(int textWidth) const;
    void End();
    // Shows that Enter was refused, or takes that back.
    void ShowRefused(bool refused);

    const int itemIndex_;
    const int subItemIndex_;
    const QString initialText_;
    bool escapePressed_ = false;
    bool refused_ = false;
    bool ended_ = false;
    int grownWidth_ = 0;
    QPointer<QAbstractItemView> list_;
};

}  // namespace kq
