// The IQ calibration table on the page: read from the unit after each connection,
// shown in its list, edited cell by cell, written back whole after every edit and
// every file load, and saved to or loaded from ".iqc" files. The table's bytes and
// the exchanges are the core's.

#include <QPushButton>

#include <filesystem>

#include "config/ConfigChecks.h"
#include "config/DecimalText.h"
#include "config/LocalFiles.h"
#include "page/CInPlaceEdit.h"
#include "page/CIqList.h"
#include "page/CSetting.h"
#include "text/Phrases.h"

namespace kq {
namespace {

constexpr int kLoadButtonId = 1076, kSaveButtonId = 1077;
constexpr uint8_t kRetuneCountdown = 3;

}  // namespace

CSetting::~CSetting() {
    // An open cell editor ends when the window goes, after the table is gone.
    if (iqList_ != nullptr) {
        iqList_->disconnect(this);
    }
}

void CSetting::ConnectIqList() {
    connect(iqList_, &CIqList::cellDoubleClicked, this, &CSetting::OnIqDoubleClick);
    connect(iqList_, &CIqList::EndLabelEdit, this, &CSetting::OnIqEndLabelEdit);
    connect(qobject_cast<QPushButton*>(Control(kLoadButtonId)), &QPushButton::clicked, this,
            [this] { LoadSaveIqTable(false); });
    connect(qobject_cast<QPushButton*>(Control(kSaveButtonId)), &QPushButton::clicked, this,
            [this] { LoadSaveIqTable(true); });
}

void CSetting::ShowIqTable(const std::optional<IqTable>& table) {
    // The list shows only what the connected unit holds: nothing after a failed read
    // or a disconnection.
    iqTable = table.value_or(IqTable{});
    RefreshIqList();
    if (!table) {
        iqList_->setEnabled(false);  // enabled again for the next unit that keeps one
    }
}

void CSetting::SendIqTable(bool fromFile) {
    if (!unit_.iqTableKept) {
        return;
    }
    context_.post(IqTableIntent{iqTable, fromFile});
}

void CSetting::EndCellEdit() {
    if (CInPlaceEdit* editor = iqList_->OpenEditor()) {
        editor->Finish();
    }
}

void CSetting::RefreshIqList() {
    iqList_->ShowRows(iqTable.Rows());
}

bool CSetting::IsIqRow(int item) const {
    // Rows() stays within the table whatever rowCount holds.
    return item >= 0 && static_cast<size_t>(item) < iqTable.Rows().size();
}

void CSetting::OnIqDoubleClick(int item, int subItem) {
    if (!IsIqRow(item)) {
        return;
    }
    const IqRow& row = iqTable.rows[static_cast<size_t>(item)];
    switch (subItem) {
        case CIqList::kFrequencyColumn:
            // The ordinary apply retunes the unit; the push also replaces any edit not
            // yet taken into the record.
            record.frequencyKHz = row.frequencyMHz * 1000;
            UpdateData(false);
            context_.post(EditIntent{kRetuneCountdown});
            break;
        case CIqList::kAmplitudeColumn:
        case CIqList::kPhaseColumn:
            if (iqList_->EditCell(
                    item, subItem,
                    QString::number(subItem == CIqList::kAmplitudeColumn ? row.dAmp : row.dPhi))) {
                iqList_->OpenEditor()->accepts = [this, subItem](const QString& text) {
                    return CheckIqCell(subItem, text).has_value();
                };
            }
            break;
        default:
            break;
    }
}

void CSetting::OnIqEndLabelEdit(int item, int subItem, const std::optional<QString>& text) {
    if (!IsIqRow(item)) {
        return;
    }
    IqRow& row = iqTable.rows[static_cast<size_t>(item)];
    if (text && (subItem == CIqList::kAmplitudeColumn || subItem == CIqList::kPhaseColumn)) {
        const std::optional<int32_t> value = CheckIqCell(subItem, *text);
        if (!value) {
            // "O5" or 99999 (which would wrap to 34463 on the unit): the cell keeps its
            // value and nothing is sent; the strip said why.
            RefreshIqList();
            return;
        }
        (subItem == CIqList::kAmplitudeColumn ? row.dAmp : row.dPhi) = *value;
    }
    // Also after Escape: the whole table goes to the unit after every edit.
    RefreshIqList();
    SendIqTable(false);
}

std::optional<int32_t> CSetting::CheckIqCell(int subItem, const QString& text) {
    const std::optional<int32_t> value = ParseWholeDecimal(text.toStdU16String());
    if (value && *value >= kIqCorrectionMin && *value <= kIqCorrectionMax) {
        return value;
    }
    const QString column = iqList_->horizontalHeaderItem(subItem) != nullptr
                               ? iqList_->horizontalHeaderItem(subItem)->text()
                               : QString();
    context_.status.ShowOutcome(
        column + QStringLiteral(" : ") +
        QString::fromStdString(
            Tr(Language(), "Enter an integer between %1 and %2.",
               {std::to_string(kIqCorrectionMin), std::to_string(kIqCorrectionMax)})));
    return std::nullopt;
}

void CSetting::LoadSaveIqTable(bool save) {
    const std::filesystem::path path = ChooseFileInConfig(
        save, save ? "Save IQ Calibration" : "Load IQ Calibration", "IQ-Table.", ".iqc");
    if (path.empty()) {
        return;
    }
    const auto show = [this](const char* text) { ShowFileOutcome(QString::fromUtf8(text), false); };
    const auto fail = [this](const QString& text) { ShowFileOutcome(text, true); };

    if (save) {
        // As the page holds it; the unit is not read first. A failed write leaves any
        // earlier file whole.
        if (!WriteFileAtomically(path, EncodeIqFile(iqTable)).ok) {
            fail(QStringLiteral("IQ Calibration write Error"));
            return;
        }
        show("Saved from module");
        return;
    }

    // Missing, unreadable, larger than a table of 100 rows, announcing more rows than
    // that or than it holds: not a table, and nothing changes.
    const FileReadResult file = ReadWholeFile(path, kIqFileMaxSize);
    const std::optional<IqTable> table =
        file.status == FileReadStatus::Ok ? DecodeIqFile(file.bytes) : std::nullopt;
    if (!table) {
        fail(QStringLiteral("IQ Calibration read error"));
        return;
    }
    // Rows at frequencies the page would refuse are not sent: the first is named.
    if (const auto problem = FirstIqRowProblem(*table)) {
        fail(("IQ Calibration read error: " + *problem).c_str());
        return;
    }
    iqTable = *table;
    RefreshIqList();
    if (!unit_.iqTableKept) {
        fail(QStringLiteral("IQ Calibration write Error: ") +
             QString::fromStdString(Tr(Language(), "this unit keeps no IQ calibration table")));
        return;
    }
    // "Loaded to module" comes once the unit holds it; otherwise why it does not.
    SendIqTable(true);
}

}  // namespace kq
