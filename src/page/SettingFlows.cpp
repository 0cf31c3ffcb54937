// The page's side of the unit's session: laid out for the unit it connects to, filled
// with what the unit holds, and asked for its record when the countdown ends. The
// exchanges themselves run in the session.

#include <QLineEdit>

#include "app/MessageTable.h"
#include "config/ConfigCodec.h"
#include "link/CXmit.h"
#include "page/CSetting.h"

namespace kq {

void CSetting::OnConnected(const ConnectedEvent& unit) {
    unit_ = unit;
    ApplyUnitLists(unit.model, unit.hardware);
    if (unit.model != kModel78) {
        record.audioCodec = 1;
        record.videoCodec = 1;
        record.eitName.clear();
        record.eitText.clear();
    }
    show();
}

void CSetting::OnDisconnected() {
    hide();
    deferred_.clear();
    ShowIqTable(std::nullopt);  // the list was that unit's
}

void CSetting::ShowRecord(const ConfigRecord& unitRecord) {
    record = unitRecord;
    if (unit_.model == kModel82) {
        SetLogoText(QString::fromStdU16String(record.logoName));
    }
    UpdateData(false);
    ShowValueLabels();
}

void CSetting::OnPull(const PullEvent& pull) {
    const bool pulled = UpdateData(true);
    if (!pulled && editedSincePush_) {
        // What the user typed failed its check and was reported: nothing goes to the
        // unit, and the page keeps the text so that the next edit tries again.
        context_.post(RecordIntent{});
        return;
    }
    // Values from the unit or a file that fail a check are corrected by the encoder.
    if (pull.forDefault) {
        record.logoName = LogoText().toStdU16String();
    }
    context_.post(RecordIntent{record});
}

std::optional<ConfigRecord> CSetting::RecordForClose() {
    if (!UpdateData(true) && editedSincePush_) {
        return std::nullopt;
    }
    return record;
}

void CSetting::SetAsDefault() {
    context_.post(SetAsDefaultIntent{});
}

std::optional<uint16_t> CSetting::WriteConfigRecord(std::span<uint8_t> block) {
    const bool pulled = UpdateData(true);
    if (!pulled && editedSincePush_) {
        return std::nullopt;
    }
    return EncodeConfigBlock(record, unit_.model, block).value_or(0);
}

void CSetting::ReportUnrecognisedBlock(const QString& detail) {
    context_.beeper.Beep(880, 1000);
    QString text = QString::fromStdString(
        GetMessageText(kMsgConfigurationError, context_.settings.LanguageIndex));
    if (!detail.isEmpty()) {
        text += QStringLiteral(": ") + detail;
    }
    context_.status.ShowOutcome(text);
}

void CSetting::ShowText(QLineEdit* edit, const QString& text) {
    if (edit->text() == text) {
        deferred_.erase(edit);  // nothing to show: text and cursor stay as they are
        return;
    }
    if (edit->hasFocus() && isVisible()) {
        deferred_[edit] = text;  // the user is in this field: not under their cursor
        return;
    }
    edit->setText(text);
    edit->setCursorPosition(0);  // from its first character, not scrolled to its end
}

void CSetting::ShowDeferredText(QLineEdit* edit) {
    const auto it = deferred_.find(edit);
    if (it == deferred_.end()) {
        return;
    }
    const QString text = it->second;
    deferred_.erase(it);
    const bool wasPushing = std::exchange(pushing_, true);
    edit->setText(text);
    edit->setCursorPosition(0);
    pushing_ = wasPushing;
}

}  // namespace kq
