#include "page/CIqList.h"

#include <QHeaderView>
#include <QStyledItemDelegate>

#include <iterator>
#include <utility>

#include "page/CInPlaceEdit.h"

namespace kq {
namespace {

struct ColumnDef {
    const char* heading;
    Qt::Alignment alignment;
    int widthPixels;
};

constexpr ColumnDef kColumns[] = {
    {"", Qt::AlignLeft, 0},  // holds nothing; the rows' texts start in column 1
    {"Freq.", Qt::AlignHCenter, 66},
    {"dAmp", Qt::AlignHCenter, 66},
    {"dPhi", Qt::AlignHCenter, 68},
};

const QColor kFrequencyText(255, 255, 255);
const QColor kFrequencyBackground(160, 160, 160);
const QColor kCorrectionText(92, 92, 92);
const QColor kCorrectionBackground(255, 255, 255);

}  // namespace

// Paints the columns' colours and opens the cell editor the page asked for. The
// editor ends itself: this delegate neither filters its keys nor commits its text.
class IqCellDelegate final : public QStyledItemDelegate {
  public:
    explicit IqCellDelegate(CIqList* list) : QStyledItemDelegate(list), list_(list) {}

    QWidget* createEditor(QWidget* /*viewport*/, const QStyleOptionViewItem& /*option*/,
                          const QModelIndex& index) const override {
        auto* editor = new CInPlaceEdit(index.row(), index.column(), list_->pendingText_, list_);
        CIqList* list = list_;
        auto* self = const_cast<IqCellDelegate*>(this);  // const by the signature only
        connect(editor, &CInPlaceEdit::EndLabelEdit, list,
                [self, list, editor](int item, int subItem, std::optional<QString> text) {
                    // The page has done all it does with the edit, exchanges with the
                    // unit included, before the editor goes.
                    emit list->EndLabelEdit(item, subItem, std::move(text));
                    // Unless the list is closing it already (a click on another cell).
                    if (list->state() == QAbstractItemView::EditingState) {
                        emit self->closeEditor(editor);
                    }
                });
        return editor;
    }
    void setEditorData(QWidget* /*editor*/, const QModelIndex& /*index*/) const override {}
    void setModelData(QWidget* /*editor*/, QAbstractItemModel* /*model*/,
                      const QModelIndex& /*index*/) const override {}
    void updateEditorGeometry(QWidget* editor, const QStyleOptionViewItem& option,
                              const QModelIndex& /*index*/) const override {
        if (auto* edit = qobject_cast<CInPlaceEdit*>(editor)) {
            edit->PlaceOver(option.rect);
        }
    }

  protected:
    bool eventFilter(QObject* /*object*/, QEvent* /*event*/) override { return false; }

    void initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const override {
        QStyledItemDelegate::initStyleOption(option, index);
        const int column = index.column();
        if (column >= 0 && column < static_cast<int>(std::size(kColumns))) {
            option->displayAlignment = kColumns[column].alignment | Qt::AlignVCenter;
        }
        const bool frequency = column == CIqList::kFrequencyColumn;
        option->palette.setColor(QPalette::Text, frequency ? kFrequencyText : kCorrectionText);
        option->backgroundBrush = frequency ? kFrequencyBackground : kCorrectionBackground;
    }

  private:
    CIqList* list_;
};

CIqList::CIqList(QWidget* parent) : QTableWidget(0, static_cast<int>(std::size(kColumns)), parent) {
    setItemDelegate(new IqCellDelegate(this));
    setEditTriggers(NoEditTriggers);  // only the page opens editors
    setSelectionBehavior(SelectRows);
    setShowGrid(true);
    setTabKeyNavigation(false);  // Tab leaves the list, as it leaves any control
    setWordWrap(false);
    verticalHeader()->setVisible(false);
    verticalHeader()->setDefaultSectionSize(fontMetrics().height() + 6);
    QHeaderView* header = horizontalHeader();
    header->setSectionsClickable(false);
    header->setHighlightSections(false);
    header->setMinimumSectionSize(0);
    header->setStretchLastSection(false);
    header->setDefaultAlignment(Qt::AlignHCenter | Qt::AlignVCenter);
    for (int c = 0; c < static_cast<int>(std::size(kColumns)); ++c) {
        auto* heading = new QTableWidgetItem(QString::fromUtf8(kColumns[c].heading));
        heading->setTextAlignment(kColumns[c].alignment | Qt::AlignVCenter);
        setHorizontalHeaderItem(c, heading);
        header->resizeSection(c, kColumns[c].widthPixels);
    }
}

CIqList::~CIqList() {
    // An editor still open ends when the window goes; by then there is nobody to tell.
    for (CInPlaceEdit* editor : findChildren<CInPlaceEdit*>()) {
        editor->disconnect();
    }
}

void CIqList::ShowRows(std::span<const IqRow> rows) {
    const int wanted = static_cast<int>(rows.size());
    while (rowCount() > wanted) {
        removeRow(0);
    }
    while (rowCount() < wanted) {
        insertRow(0);
    }
    const auto setCell = [this](int row, int column, int32_t value) {
        const QString text = QString::number(value);
        if (QTableWidgetItem* cell = item(row, column)) {
            cell->setText(text);
        } else {
            setItem(row, column, new QTableWidgetItem(text));
        }
    };
    for (int i = 0; i < wanted; ++i) {
        const IqRow& row = rows[static_cast<size_t>(i)];
        setCell(i, kFrequencyColumn, row.frequencyMHz);
        setCell(i, kAmplitudeColumn, row.dAmp);
        setCell(i, kPhaseColumn, row.dPhi);
    }
}

bool CIqList::EditCell(int item, int subItem, const QString& text) {
    const QModelIndex cell = model()->index(item, subItem);
    if (!cell.isValid() || OpenEditor() != nullptr) {
        return false;
    }
    if (this->item(item, subItem) == nullptr) {
        setItem(item, subItem, new QTableWidgetItem);  // an editor opens only on an item
    }
    pendingText_ = text;
    const bool opened = edit(cell, AllEditTriggers, nullptr);
    pendingText_.clear();
    return opened;
}

QRect CIqList::CellRect(int item, int subItem) const {
    return visualRect(model()->index(item, subItem));
}

CInPlaceEdit* CIqList::OpenEditor() const {
    for (CInPlaceEdit* editor : findChildren<CInPlaceEdit*>()) {
        if (!editor->Ended()) {
            return editor;
        }
    }
    return nullptr;
}

}  // namespace kq
