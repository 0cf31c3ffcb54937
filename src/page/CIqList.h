#pragma once
// The IQ calibration list (control 1075): a report view with a hidden first column
// and the columns "Freq.", "dAmp" and "dPhi", grid lines, whole rows selected,
// frequencies white on grey and corrections dark grey on white. It edits nothing by
// itself: the page opens a CInPlaceEdit over a cell and hears how the edit ended.

#include <QString>
#include <QTableWidget>

#include <optional>
#include <span>

#include "config/IqTable.h"

namespace kq {

class CInPlaceEdit;

class CIqList : public QTableWidget {
    Q_OBJECT
  public:
    static constexpr int kFrequencyColumn = 1, kAmplitudeColumn = 2, kPhaseColumn = 3;

    explicit CIqList(QWidget* parent);
    ~CIqList() override;

    // Shows exactly rows: surplus items go from the top, missing ones are added at the
    // top, then every row's texts are set ("%d").
    void ShowRows(std::span<const IqRow> rows);
    // Opens an editor over cell (item, subItem) holding text; false when there is no
    // such cell or an edit is already open.
    bool EditCell(int item, int subItem, const QString& text);
    // The cell's rectangle in the viewport, where its editor goes.
    QRect CellRect(int item, int subItem) const;
    // The editor of the edit under way; null when none is.
    CInPlaceEdit* OpenEditor() const;

  signals:
    // The end of a cell edit, forwarded from its editor: the text, none after Escape.
    void EndLabelEdit(int item, int subItem, std::optional<QString> text);

  private:
    friend class IqCellDelegate;
    QString pendingText_;  // for the editor EditCell is opening
};

}  // namespace kq
