#include "session/Session.h"

#include <array>

#include "config/ConfigCodec.h"
#include "config/ConfigFields.h"
#include "config/UnitConfig.h"
#include "config/UnitIqTable.h"
#include "text/MessageTable.h"

namespace kq {
namespace {

constexpr int kFirstAttemptMs = 100;
constexpr int kRetryMs = 1000;
constexpr int kFirstSupervisionMs = 1000;
constexpr int kSupervisionMs = 100;
constexpr int kFirstTickMs = 100;
constexpr int kTickMs = 200;
constexpr int kOutcomeMs = 5000;
constexpr int kFileMessageMs = 2000;
constexpr int kLostEditMs = 10000;

// After "Firm. Reload" found nothing to rewrite, in place of "Hardware connected": the
// click must not look ignored. By language index, as the message table.
constexpr std::array<const char*, kLanguages> kNothingReloaded = {
    "Firm. Reload : nothing rewritten",       "Firm. Reload : rien n'a été réécrit",
    "Firm. Reload : nulla è stato riscritto", "Firm. Reload : nichts neu geschrieben",
    "Firm. Reload : nic nie przepisano",      "Firm. Reload : nada reescrito",
};

}  // namespace

Session::Session(CXmit& link, Clock& clock, Beeper& beeper, SessionSetup setup, EventSink sink)
    : link_(link),
      clock_(clock),
      beeper_(beeper),
      setup_(std::move(setup)),
      sink_(std::move(sink)) {
    checkFirmware = [](FirmwareContext& context) { return CheckFirmwareUpgrade(context); };
}

Session::~Session() = default;

void Session::Start() {
    connectAt_ = clock_.NowMs() + kFirstAttemptMs;
}

void Session::Post(SessionIntent intent) {
    {
        std::lock_guard lock(mutex_);
        queue_.push_back(std::move(intent));
    }
    wake_.notify_all();
}

void Session::RequestQuit() {
    {
        std::lock_guard lock(mutex_);
        quitRequested_ = true;
        queue_.push_back(QuitIntent{});
    }
    if (!busy_) {
        link_.CancelWaits();  // a poll or a scan need not run out its deadline
    }
    wake_.notify_all();
}

bool Session::Ended() const {
    return ended_;
}

std::optional<uint64_t> Session::NextDue() const {
    std::optional<uint64_t> next;
    for (const auto& at : {connectAt_, superviseAt_, tickAt_}) {
        if (at && (!next || *at < *next)) {
            next = at;
        }
    }
    return next;
}

void Session::WaitForWork(int maxMs) {
    std::unique_lock lock(mutex_);
    if (!queue_.empty() || ended_) {
        return;
    }
    const uint64_t now = clock_.NowMs();
    const std::optional<uint64_t> next = NextDue();
    int waitMs = maxMs;
    if (next) {
        waitMs = *next <= now ? 0 : static_cast<int>(std::min<uint64_t>(*next - now, maxMs));
    }
    if (waitMs > 0) {
        wake_.wait_for(lock, std::chrono::milliseconds(waitMs));
    }
}

void Session::RunDue() {
    while (!ended_) {
        std::optional<SessionIntent> intent;
        {
            std::lock_guard lock(mutex_);
            if (!queue_.empty()) {
                intent = std::move(queue_.front());
                queue_.pop_front();
            }
        }
        if (intent) {
            Handle(*intent);
            continue;
        }
        const uint64_t now = clock_.NowMs();
        if (connectAt_ && *connectAt_ <= now) {
            connectAt_.reset();
            ConnectAttempt();
        } else if (tickAt_ && *tickAt_ <= now) {
            tickAt_.reset();
            Tick();
        } else if (superviseAt_ && *superviseAt_ <= now) {
            superviseAt_.reset();
            Supervise();
        } else {
            return;
        }
    }
}

void Session::Handle(const SessionIntent& intent) {
    std::visit(
        [this](const auto& i) {
            using T = std::decay_t<decltype(i)>;
            if constexpr (std::is_same_v<T, EditIntent>) {
                if (connected_ && !awaitingRecord_) {
                    applyCountdown_ = i.countdown;
                }
            } else if constexpr (std::is_same_v<T, SetAsDefaultIntent>) {
                if (connected_ && !awaitingRecord_) {
                    applyCountdown_ = 1;
                    defaultPending_ = true;
                }
            } else if constexpr (std::is_same_v<T, RecordIntent>) {
                if (lostPulls_ > 0) {
                    // Asked for when the unit went away: kept to be told, never sent.
                    --lostPulls_;
                    if (i.record) {
                        lostEdit_ = LostEdit{
                            *i.record, "the unit stopped answering before it was written", unit_};
                    }
                } else if (!i.record) {
                    // What the user typed failed its check and was told: nothing is
                    // sent, and a typo never becomes the default either.
                    if (!awaitingRecord_) {
                        return;
                    }
                    awaitingRecord_ = false;
                    applyCountdown_ = 0;
                    defaultPending_ = false;
                    if (connected_) {
                        tickAt_ = clock_.NowMs() + kTickMs;
                    }
                } else {
                    Apply(*i.record);
                }
            } else if constexpr (std::is_same_v<T, LoadFileIntent>) {
                LoadFile();
            } else if constexpr (std::is_same_v<T, IqTableIntent>) {
                WriteIqTable(i.table, i.fromFile);
            } else if constexpr (std::is_same_v<T, ForcedReloadIntent>) {
                upgrade_.ForcedReload = true;
                upgrade_.ChecksumBypass = true;
            } else if constexpr (std::is_same_v<T, QuitIntent>) {
                connectAt_.reset();
                superviseAt_.reset();
                tickAt_.reset();
                link_.ClosePort();  // given back with the settings it had
                connected_ = false;
                ended_ = true;
                Emit(EndedEvent{});
            }
        },
        intent);
}

void Session::Emit(SessionEvent event) {
    if (sink_) {
        sink_(event);
    }
}

std::string Session::Message(int row) const {
    return GetMessageText(row, setup_.language);
}

std::string Session::WithNotice(const std::string& waiting) const {
    const std::string& notice = obstacle_.empty() ? disappeared_ : obstacle_;
    return notice.empty() ? waiting : waiting + " " + notice;
}

void Session::Fail(const std::string& text, int durationMs) {
    beeper_.Beep(440, 250);
    Emit(StatusEvent{text, durationMs, true});
}

// --- Connection -------------------------------------------------------------------

void Session::ConnectAttempt() {
    const std::string waiting = Message(kMsgWaitingConnection);
    Emit(StatusEvent{WithNotice(waiting), 200});
    Emit(ProgressEvent{1, 0});
    // A port refused, or held by another program, may be where the unit is: say why.
    obstacle_.clear();
    const bool found = link_.ScanPorts([this](const PortReport& report) {
        const bool held = report.state == PortState::Busy || !report.holders.empty();
        if (obstacle_.empty() && (report.state == PortState::PermissionDenied || held)) {
            obstacle_ = DescribePort(report);
        }
    });
    if (!found) {
        if (const std::string text = WithNotice(waiting); text != waiting) {
            Emit(StatusEvent{text, kRetryMs + 200});  // up until the next attempt tells it again
        }
        connectAt_ = clock_.NowMs() + kRetryMs;
        return;
    }
    disappeared_.clear();
    const bool forced = upgrade_.ForcedReload;
    FirmwareContext context{link_, upgrade_, setup_.firmwareFolder, setup_.language, *this};
    busy_ = true;
    Emit(BusyEvent{true, "the unit's firmware is being checked and upgraded"});
    const bool restarting = checkFirmware(context);
    busy_ = false;
    Emit(BusyEvent{false, {}});
    if (restarting || context.unitLost || quitRequested()) {
        // The unit restarts, or stopped answering: the next attempt finds it again.
        link_.ClosePort();
        connectAt_ = clock_.NowMs() + kRetryMs;
        return;
    }
    const bool unitRead = OnConnected();
    if (forced) {
        const int language =
            setup_.language >= 0 && setup_.language < kLanguages ? setup_.language : 0;
        Emit(StatusEvent{kNothingReloaded[static_cast<size_t>(language)], kOutcomeMs, true});
    } else {
        Emit(StatusEvent{Message(kMsgHardwareConnected), 1000});
    }
    TellWhatWasLost(unitRead);
    superviseAt_ = clock_.NowMs() + kFirstSupervisionMs;
}

bool Session::quitRequested() const {
    std::lock_guard lock(mutex_);
    return quitRequested_;
}

bool Session::OnConnected() {
    connected_ = true;
    unit_ = {link_.ModelCode, link_.LastPort};
    ConnectedEvent connectedEvent{link_.ModelCode, link_.SoftwareVersion, link_.HardwareVersion,
                                  IqExchangesAllowed()};
    if (link_.ModelCode != kModel78) {
        record_.audioCodec = 1;
        record_.videoCodec = 1;
        record_.eitName.clear();
        record_.eitText.clear();
    }
    Emit(connectedEvent);
    applyCountdown_ = 0;
    defaultPending_ = false;
    awaitingRecord_ = false;
    tickAt_ = clock_.NowMs() + kFirstTickMs;
    ReadIqTable();
    return ReloadConfiguration();
}

void Session::Supervise() {
    const bool lost = link_.ErrorFlag != 0;
    link_.ErrorFlag = 0;
    if (lost && link_.PortGone()) {
        disappeared_ = DescribeDisappeared(link_.DevicePath());
    }
    if (lost || upgrade_.ForcedReload) {
        Disconnect();
        connectAt_ = clock_.NowMs() + kFirstAttemptMs;
    } else {
        superviseAt_ = clock_.NowMs() + kSupervisionMs;
    }
}

void Session::Disconnect() {
    tickAt_.reset();
    connected_ = false;
    // Typed, but not yet written: the page's record, asked for now or already, is
    // kept so that the user can be told what did not reach the unit.
    if (awaitingRecord_) {
        ++lostPulls_;
    } else if (applyCountdown_ != 0) {
        ++lostPulls_;
        Emit(PullEvent{defaultPending_});
    }
    awaitingRecord_ = false;
    applyCountdown_ = 0;
    defaultPending_ = false;
    Emit(DisconnectedEvent{});
    link_.ClosePort();
}

// --- The page tick ------------------------------------------------------------------

void Session::Tick() {
    if (applyCountdown_ != 0) {
        --applyCountdown_;
        if (applyCountdown_ == 0) {
            // The page's record is needed: the tick goes on when it arrives.
            awaitingRecord_ = true;
            Emit(PullEvent{defaultPending_});
            return;
        }
    } else {
        uint8_t reply[8] = {};
        if (link_.Identify(reply, sizeof reply) != 0 && link_.ModelCode == kModel78 &&
            reply[2] == 2) {
            ReloadConfiguration();  // changed on the unit's front panel
        }
    }
    tickAt_ = clock_.NowMs() + kTickMs;
}

void Session::Apply(const ConfigRecord& pulled) {
    if (!connected_ || !awaitingRecord_) {
        return;  // not asked for: nothing to apply it to
    }
    awaitingRecord_ = false;
    record_ = pulled;
    ConfigRecord wanted = pulled;
    const bool applied = ApplyConfiguration(wanted, 0);
    if (defaultPending_) {
        // A configuration the unit did not take never becomes the default: the default
        // step would copy whatever the unit held before.
        busy_ = true;
        Emit(BusyEvent{true, "a default configuration is being written to the unit"});
        const bool madeDefault = applied && ApplyConfiguration(wanted, 1);
        busy_ = false;
        Emit(BusyEvent{false, {}});
        if (madeDefault) {
            beeper_.Beep(880, 200);
            Emit(StatusEvent{"Default parameters set", kOutcomeMs, true});
        }
    }
    applyCountdown_ = 0;
    defaultPending_ = false;
    if (connected_) {
        tickAt_ = clock_.NowMs() + kTickMs;
    }
}

bool Session::ApplyConfiguration(ConfigRecord& record, int mode) {
    if (mode != 0 && link_.ModelCode == kModel82) {
        const DefaultStepReport report =
            MakeCurrentConfigDefault82(link_, setup_.appFolder, record.logoName);
        if (!report.steps.AllAccepted()) {
            Fail("Not made the default: " + report.steps.DescribeFailure());
        } else if (report.logo != LogoOutcome::Sent) {
            Fail(DescribeLogoOutcome(report.logo, record.logoName));
        }
        if (report.steps.LostTheUnit()) {
            lostEdit_ =
                LostEdit{record, "the unit stopped answering during the default step", unit_};
        }
        return report.Done();
    }
    std::array<uint8_t, kConfigBlockSize> block{};
    // Values from the unit or a file that fail a check are corrected by the encoder.
    const std::optional<uint16_t> length = EncodeConfigBlock(record, link_.ModelCode, block);
    FlowReport written;
    if (!length || *length == 0) {
        written.Add("encode the configuration (it does not fit in a block)", StepOutcome::NotSent);
    } else if (mode == 0) {
        written = WriteUnitConfigBlock(link_, {block.data(), *length}, ConfigTarget::Current);
    } else {
        written = MakeDefault78(link_, {block.data(), *length});
    }
    const bool accepted = written.AllAccepted();
    if (!accepted) {
        Fail(std::string(mode == 0 ? "Configuration not written: " : "Not made the default: ") +
             written.DescribeFailure());
    }
    applyCountdown_ = 0;
    if (written.LostTheUnit()) {
        lostEdit_ = LostEdit{record, "the unit stopped answering", unit_};
    } else if (ReloadConfiguration() && accepted && mode == 0) {
        // Taken, but read back otherwise: the page shows what the unit holds, and the
        // strip which values those are.
        const auto differing = DifferingFields(record, record_, link_.ModelCode);
        if (!differing.empty()) {
            Fail("Not on the unit (it reads back otherwise): " + FieldList(record, differing) +
                     "; the page shows what the unit holds",
                 kLostEditMs);
        }
    }
    return accepted;
}

bool Session::ReloadConfiguration() {
    const ConfigReadResult read = ReadUnitConfigBlock(link_);
    switch (read.outcome) {
        case ConfigReadOutcome::Read:
            DecodeConfigBlock(read.block, link_.ModelCode, record_);
            Emit(RecordEvent{record_});
            return true;
        case ConfigReadOutcome::Incomplete:
            beeper_.Beep(880, 1000);
            Emit(StatusEvent{Message(kMsgConfigurationError), 10000, true});
            break;
        case ConfigReadOutcome::Unanswered:
            break;  // the supervisor tells a unit that went away
        default:
            Fail(DescribeConfigRead(read.outcome));
            break;
    }
    return false;
}

void Session::LoadFile() {
    if (!connected_) {
        return;
    }
    if (link_.ModelCode == kModel78) {
        // The unit expects the close of its block access after every decode of a block,
        // also of one from a file.
        link_.CloseBlock();
    }
    applyCountdown_ = 1;
    defaultPending_ = true;
}

std::string Session::FieldList(const ConfigRecord& wanted, const std::vector<ConfigField>& fields) {
    std::string list;
    for (const ConfigField& field : fields) {
        list += (list.empty() ? "" : ", ") + FormatConfigField(field, wanted);
    }
    return list;
}

void Session::TellWhatWasLost(bool unitRead) {
    if (lostEdit_ && !(lostEdit_->unit == unit_)) {
        // Another unit came back: what the first one lacks cannot be read from this one.
        Fail("An edit did not reach the unit that went away (" + lostEdit_->why +
                 "); another unit is connected now and the page shows what it holds",
             kLostEditMs);
        lostEdit_.reset();
    }
    if (lostEdit_ && !unitRead) {
        // Its configuration could not be read: what it lacks is not known, but the edit
        // is not dropped unsaid.
        Fail("An edit may not have reached the unit (" + lostEdit_->why +
                 "), and its configuration could not be read to see",
             kLostEditMs);
        lostEdit_.reset();
    }
    if (lostEdit_) {
        const auto differing = DifferingFields(lostEdit_->wanted, record_, link_.ModelCode);
        if (!differing.empty()) {
            Fail("Not on the unit (" + lostEdit_->why +
                     "): " + FieldList(lostEdit_->wanted, differing) +
                     "; the page shows what the unit holds",
                 kLostEditMs);
        }
        lostEdit_.reset();
    }
    if (lostIqTable_) {
        Fail(
            "IQ Calibration write Error: the edited table did not reach the unit (the unit "
            "stopped answering); the list shows what the unit holds",
            kLostEditMs);
        lostIqTable_ = false;
    }
}

// --- The IQ table ---------------------------------------------------------------------

bool Session::IqExchangesAllowed() const {
    return setup_.manufacturerMode && UnitKeepsIqTable(link_);
}

void Session::ReadIqTable() {
    if (!IqExchangesAllowed()) {
        return;
    }
    const IqReadResult result = ReadUnitIqTable(link_);
    if (result.outcome == IqReadOutcome::OpenRefused ||
        result.outcome == IqReadOutcome::Unanswered) {
        Emit(IqTableEvent{std::nullopt});  // nothing of the unit's to show
        return;
    }
    // Only a table read whole is taken; any other outcome shows the empty table.
    Emit(IqTableEvent{result.table});
}

void Session::WriteIqTable(const IqTable& table, bool fromFile) {
    if (!connected_ || !IqExchangesAllowed()) {
        if (!connected_ && setup_.manufacturerMode) {
            lostIqTable_ = true;
        }
        return;
    }
    const IqWriteResult result = WriteUnitIqTable(link_, table);
    if (result.Holds(table)) {
        if (fromFile) {
            Emit(StatusEvent{"Loaded to module", kFileMessageMs, true});
        }
    } else {
        Fail("IQ Calibration write Error: " + DescribeIqWrite(result, table), kFileMessageMs);
        lostIqTable_ = result.steps.LostTheUnit();
    }
    if (result.readBack.outcome == IqReadOutcome::Read) {
        Emit(IqTableEvent{result.readBack.table});  // the list shows what the unit holds
    }
}

// --- The firmware flow's reports ------------------------------------------------------

void Session::ShowStatus(const std::string& text, int durationMs, bool wait) {
    Emit(StatusEvent{text, durationMs});
    if (wait) {
        clock_.SleepMs(durationMs);  // on this thread: the window stays alive
    }
}

void Session::SetProgress(int range, int position) {
    Emit(ProgressEvent{range, position});
}

void Session::EnableMainWindow(bool enabled) {
    Emit(WindowEnabledEvent{enabled});
}

void Session::ShowMessageBox(const std::string& text) {
    Emit(MessageBoxEvent{text});
}

void Session::Beep(int frequencyHz, int durationMs) {
    beeper_.Beep(frequencyHz, durationMs);
}

}  // namespace kq
