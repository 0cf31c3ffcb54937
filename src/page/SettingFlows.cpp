// Reading the unit's configuration into the page, applying edits to the unit, and
// making the configuration the unit's default. The exchanges themselves are the
// core's; the page pulls and pushes its controls around them.

#include <array>

#include "app/MessageTable.h"
#include "config/UnitConfig.h"
#include "page/CSetting.h"

namespace kq {
namespace {

constexpr int kFirstTickMs = 100;
constexpr int kTickMs = 200;
constexpr int kOutcomeMessageMs = 5000;

}  // namespace

void CSetting::OnConnected() {
    CXmit& link = context_.link;
    ApplyUnitLists(link.ModelCode, link.HardwareVersion);
    if (link.ModelCode != kModel78) {
        record.audioCodec = 1;
        record.videoCodec = 1;
        record.eitName.clear();
        record.eitText.clear();
    }
    show();
    applyCountdown = 0;
    defaultPending = 0;
    timer0_.start(kFirstTickMs);
    ReadIqTable();
    ReloadConfiguration();
}

void CSetting::OnTimer() {
    timer0_.stop();
    if (applyCountdown != 0) {
        --applyCountdown;
        if (applyCountdown == 0) {
            const bool applied = ApplyConfiguration(0);
            if (defaultPending) {
                // A configuration the unit did not take never becomes the default: the
                // default step would copy whatever the unit held before.
                const bool madeDefault = applied && ApplyConfiguration(1);
                defaultPending = 0;
                if (madeDefault) {
                    context_.beeper.Beep(880, 200);
                    context_.status.ShowStatus(QStringLiteral("Default parameters set"),
                                               kOutcomeMessageMs, false);
                }
            }
        }
    } else {
        uint8_t reply[8] = {};
        if (context_.link.Identify(reply, sizeof reply) != 0 &&
            context_.link.ModelCode == kModel78 && reply[2] == 2) {
            ReloadConfiguration();  // changed on the unit's front panel
        }
    }
    timer0_.start(kTickMs);
}

void CSetting::SetAsDefault() {
    applyCountdown = 1;
    defaultPending = 1;
}

void CSetting::ReloadConfiguration() {
    // Without a block from the unit the page keeps what it shows; a unit that went
    // silent is the supervisor's to tell.
    const ConfigReadResult read = ReadUnitConfigBlock(context_.link);
    if (read.outcome == ConfigReadOutcome::Read) {
        ReadConfigRecord(read.block, BlockSource::Unit);
    } else if (read.outcome == ConfigReadOutcome::Incomplete) {
        ReportUnrecognisedBlock();
    } else if (read.outcome != ConfigReadOutcome::Unanswered) {
        ShowFailure(QString::fromStdString(DescribeConfigRead(read.outcome)));
    }
}

void CSetting::ReportUnrecognisedBlock() {
    context_.beeper.Beep(880, 1000);
    context_.status.ShowStatus(
        QString::fromStdString(
            GetMessageText(kMsgConfigurationError, context_.settings.LanguageIndex)),
        10000, false);
}

void CSetting::ShowFailure(const QString& text) {
    context_.beeper.Beep(440, 250);
    context_.status.ShowStatus(text, kOutcomeMessageMs, false);
}

bool CSetting::ApplyConfiguration(int mode) {
    CXmit& link = context_.link;
    if (mode != 0 && link.ModelCode == kModel82) {
        const DefaultStepReport report =
            MakeCurrentConfigDefault82(link, context_.settings.AppFolder, record.logoName);
        if (!report.steps.AllAccepted()) {
            ShowFailure(QStringLiteral("Not made the default: %1")
                            .arg(QString::fromStdString(report.steps.DescribeFailure())));
        } else if (report.logo != LogoOutcome::Sent) {
            ShowFailure(QString::fromStdString(DescribeLogoOutcome(report.logo, record.logoName)));
        }
        return report.Done();
    }
    std::array<uint8_t, kConfigBlockSize> block{};
    const std::optional<uint16_t> length = WriteConfigRecord(block);
    if (!length) {
        // What the user typed failed its check and was reported: nothing goes to the
        // unit, and the page keeps the text so that the next edit tries again.
        applyCountdown = 0;
        return false;
    }
    const std::span<const uint8_t> bytes{block.data(), *length};
    FlowReport written;
    if (*length == 0) {
        written.Add("encode the configuration (it does not fit in a block)", StepOutcome::NotSent);
    } else if (mode == 0) {
        written = WriteUnitConfigBlock(link, bytes, ConfigTarget::Current);
    } else {
        written = MakeDefault78(link, bytes);
    }
    const bool accepted = written.AllAccepted();
    if (!accepted) {
        ShowFailure(QStringLiteral("%1: %2")
                        .arg(mode == 0 ? QStringLiteral("Configuration not written")
                                       : QStringLiteral("Not made the default"))
                        .arg(QString::fromStdString(written.DescribeFailure())));
    }
    applyCountdown = 0;
    if (!written.LostTheUnit()) {
        ReloadConfiguration();  // the page shows what the unit holds
    }
    return accepted;
}

void CSetting::ReadConfigRecord(std::span<const uint8_t> block, BlockSource source) {
    CXmit& link = context_.link;
    const DecodeOutcome decoded = source == BlockSource::File
                                      ? DecodeUnitConfig(link, block, record)
                                      : DecodeConfigBlock(block, link.ModelCode, record);
    switch (decoded) {
        case DecodeOutcome::Model82:
            SetLogoText(QString::fromStdU16String(record.logoName));
            break;
        case DecodeOutcome::Model78:
            break;
        case DecodeOutcome::Unrecognised:
            ReportUnrecognisedBlock();
            break;
    }
    UpdateData(false);
    RefreshValueLabels();
    applyCountdown = 0;
}

std::optional<uint16_t> CSetting::WriteConfigRecord(std::span<uint8_t> block) {
    const bool pulled = UpdateData(true);
    if (!pulled && editedSincePush_) {
        return std::nullopt;
    }
    // Values from the unit or a file that fail a check are corrected by the encoder.
    if (defaultPending) {
        record.logoName = LogoText().toStdU16String();
    }
    return EncodeConfigBlock(record, context_.link.ModelCode, block).value_or(0);
}

}  // namespace kq
