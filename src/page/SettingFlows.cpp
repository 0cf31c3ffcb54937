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
constexpr int kLogoMessageMs = 5000;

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
                // A typo the user is told about never becomes the default either.
                if (applied) {
                    ApplyConfiguration(1);
                }
                defaultPending = 0;
                if (applied) {
                    context_.beeper.Beep(880, 200);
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
    // Without a block from the unit the page keeps what it shows.
    if (const auto block = ReadUnitConfigBlock(context_.link)) {
        ReadConfigRecord(*block);
    }
}

bool CSetting::ApplyConfiguration(int mode) {
    CXmit& link = context_.link;
    if (mode != 0 && link.ModelCode == kModel82) {
        const auto report =
            MakeCurrentConfigDefault82(link, context_.settings.AppFolder, record.logoName);
        if (report.logo != LogoOutcome::Sent) {
            context_.beeper.Beep(440, 250);
            context_.status.ShowStatus(
                QString::fromStdString(DescribeLogoOutcome(report.logo, record.logoName)),
                kLogoMessageMs, false);
        }
        return true;
    }
    std::array<uint8_t, kConfigBlockSize> block{};
    const std::optional<uint16_t> length = WriteConfigRecord(block);
    if (!length) {
        // What the user typed failed its check and was reported: nothing goes to the
        // unit, and the page keeps the text so that the next edit tries again.
        applyCountdown = 0;
        return false;
    }
    if (*length != 0) {
        WriteUnitConfigBlock(link, {block.data(), *length},
                             mode == 0 ? ConfigTarget::Current : ConfigTarget::Default);
    }
    applyCountdown = 0;
    ReloadConfiguration();
    return true;
}

void CSetting::ReadConfigRecord(std::span<const uint8_t> block) {
    switch (DecodeUnitConfig(context_.link, block, record)) {
        case DecodeOutcome::Model82:
            SetLogoText(QString::fromStdU16String(record.logoName));
            break;
        case DecodeOutcome::Model78:
            break;
        case DecodeOutcome::Unrecognised:
            context_.beeper.Beep(880, 1000);
            context_.status.ShowStatus(
                QString::fromStdString(
                    GetMessageText(kMsgConfigurationError, context_.settings.LanguageIndex)),
                10000, false);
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
