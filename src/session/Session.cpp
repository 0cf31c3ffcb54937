#include "session/Session.h"

#include <array>
#include <cctype>

#include "config/ConfigApply.h"
#include "config/ConfigCodec.h"
#include "config/ConfigFields.h"
#include "config/FieldLabels.h"
#include "config/UnitConfig.h"
#include "config/UnitIqTable.h"
#include "config/Utf8.h"
#include "text/MessageTable.h"
#include "text/Phrases.h"

namespace kq {
namespace {

constexpr int kFirstAttemptMs = 100;
constexpr int kRetryMs = 1000;
constexpr int kFirstSupervisionMs = 1000;
constexpr int kSupervisionMs = 100;
constexpr int kFirstTickMs = 100;
constexpr int kTickMs = 200;
// How long a restarted unit is awaited with the page in view; a unit takes about two
// seconds, a firmware image's check can take more.
constexpr int kRestartWaitMs = 30000;
// A passing text that lasts until the step it tells of is over (an outcome replaces it).
constexpr int kWhileItLastsMs = 120000;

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
    Enter(SessionPhase::Searching, kFirstAttemptMs);
}

// --- Phases ---------------------------------------------------------------------------

bool Session::IsConnected(SessionPhase phase) {
    return phase == SessionPhase::Idle || phase == SessionPhase::CountingDown ||
           phase == SessionPhase::AwaitingRecord || phase == SessionPhase::Writing;
}

bool Session::Writes(SessionPhase phase) {
    return phase == SessionPhase::CheckingFirmware || phase == SessionPhase::Writing;
}

bool Session::Enter(SessionPhase next, int searchDelayMs, std::string what) {
    SessionPhase previous;
    bool busyChanged = false;
    std::string busyWith;
    {
        std::lock_guard lock(mutex_);
        if (Writes(next) && cancelled_) {
            return false;  // the window is closing and nothing was left to write
        }
        previous = phase_;
        phase_ = next;
        // Closing the window waits for the end of a write, and the strip says what it is.
        if (Writes(next) && (!Writes(previous) || what != busyWith_)) {
            busyWith_ = std::move(what);
            busyChanged = true;
        } else if (!Writes(next) && Writes(previous)) {
            busyWith_.clear();
            busyChanged = true;
        }
        busyWith = busyWith_;
    }
    const uint64_t now = clock_.NowMs();
    const bool fresh = !IsConnected(previous) && IsConnected(next);
    switch (next) {
        case SessionPhase::Searching:
            connectAt_ = now + static_cast<uint64_t>(searchDelayMs);
            tickAt_.reset();
            superviseAt_.reset();
            break;
        case SessionPhase::Idle:
        case SessionPhase::CountingDown:
            if (!tickAt_) {
                tickAt_ = now + (fresh ? kFirstTickMs : kTickMs);
            }
            [[fallthrough]];
        case SessionPhase::AwaitingRecord:
        case SessionPhase::Writing:
            if (next == SessionPhase::AwaitingRecord || next == SessionPhase::Writing) {
                tickAt_.reset();
            }
            if (fresh) {
                // The first look comes 1000 ms after the connection's reads are done.
                superviseAt_.reset();
                firstLook_ = true;
            } else if (!superviseAt_) {
                superviseAt_ = now + (firstLook_ ? kFirstSupervisionMs : kSupervisionMs);
                firstLook_ = false;
            }
            connectAt_.reset();
            break;
        case SessionPhase::CheckingFirmware:
        case SessionPhase::Ending:
        case SessionPhase::Ended:
            connectAt_.reset();
            tickAt_.reset();
            superviseAt_.reset();
            break;
    }
    if (busyChanged) {
        Emit(BusyEvent{Writes(next), busyWith});
    }
    return true;
}

SessionPhase Session::Phase() const {
    std::lock_guard lock(mutex_);
    return phase_;
}

bool Session::Ended() const {
    return Phase() == SessionPhase::Ended;
}

bool Session::Connected() const {
    return IsConnected(Phase());
}

// --- Intents and the run loop ---------------------------------------------------------

void Session::Post(SessionIntent intent) {
    {
        std::lock_guard lock(mutex_);
        queue_.push_back(std::move(intent));
    }
    wake_.notify_all();
}

std::optional<std::string> Session::WriteQueued() const {
    for (const SessionIntent& intent : queue_) {
        if (std::holds_alternative<IqTableIntent>(intent)) {
            return Tr(setup_.language, "the IQ calibration table is being written to the unit");
        }
        if (!std::holds_alternative<ForcedReloadIntent>(intent) &&
            !std::holds_alternative<QuitIntent>(intent)) {
            // An edit, a default step, a record or a file.
            return Tr(setup_.language, "the configuration is being written to the unit");
        }
    }
    return std::nullopt;
}

std::optional<std::string> Session::RequestQuit(std::optional<ConfigRecord> pageRecord,
                                                std::u16string logoName) {
    bool cut = false;
    std::optional<std::string> waitsFor;
    {
        std::lock_guard lock(mutex_);
        if (quitRequested_) {
            return quitWaitsFor_;
        }
        quitRequested_ = true;
        if (Writes(phase_)) {
            waitsFor = busyWith_;
        } else if ((phase_ == SessionPhase::CountingDown ||
                    phase_ == SessionPhase::AwaitingRecord) &&
                   pageRecord) {
            // Without the page's record (a field fails its check, or no page is left to
            // ask) the edit cannot be written: nothing is waited for.
            waitsFor = Tr(setup_.language, "the configuration is being written to the unit");
        } else {
            waitsFor = WriteQueued();
        }
        cut = !waitsFor;
        cancelled_ = cut;
        quitWaitsFor_ = waitsFor;
        queue_.push_back(QuitIntent{std::move(pageRecord), std::move(logoName)});
    }
    if (cut) {
        link_.CancelWaits();  // a poll or a scan need not run out its deadline
    }
    wake_.notify_all();
    return waitsFor;
}

bool Session::QuitRequested() const {
    std::lock_guard lock(mutex_);
    return quitRequested_;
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
    if (!queue_.empty() || phase_ == SessionPhase::Ended) {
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
    while (!Ended()) {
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
            const SessionPhase phase = Phase();
            const bool counting =
                phase == SessionPhase::Idle || phase == SessionPhase::CountingDown;
            if constexpr (std::is_same_v<T, EditIntent>) {
                if (counting) {
                    applyCountdown_ = i.countdown;
                    Enter(SessionPhase::CountingDown);
                }
            } else if constexpr (std::is_same_v<T, SetAsDefaultIntent>) {
                if (counting) {
                    applyCountdown_ = 1;
                    defaultPending_ = true;
                    Enter(SessionPhase::CountingDown);
                }
            } else if constexpr (std::is_same_v<T, RecordIntent>) {
                OnRecord(i);
            } else if constexpr (std::is_same_v<T, LoadFileIntent>) {
                LoadFile();
            } else if constexpr (std::is_same_v<T, IqTableIntent>) {
                WriteIqTable(i.table, i.fromFile);
            } else if constexpr (std::is_same_v<T, ForcedReloadIntent>) {
                upgrade_.ForcedReload = true;
                upgrade_.ChecksumBypass = true;
            } else if constexpr (std::is_same_v<T, QuitIntent>) {
                Quit(i);
            }
        },
        intent);
}

void Session::OnRecord(const RecordIntent& intent) {
    if (lostPulls_ > 0) {
        // Asked for when the unit went away: kept to be told, never sent.
        --lostPulls_;
        if (intent.record) {
            lostEdit_ = LostEdit{
                *intent.record,
                Tr(setup_.language, "the unit stopped answering before it was written"), unit_};
        }
        return;
    }
    if (Phase() != SessionPhase::AwaitingRecord) {
        return;  // not asked for: nothing to apply it to
    }
    if (!intent.record) {
        // What the user typed failed its check and was told: nothing is sent, and a
        // typo never becomes the default either.
        applyCountdown_ = 0;
        defaultPending_ = false;
        Enter(SessionPhase::Idle);
        return;
    }
    Apply(*intent.record);
}

void Session::Quit(const QuitIntent& intent) {
    const SessionPhase phase = Phase();
    const bool editWaits =
        phase == SessionPhase::CountingDown || phase == SessionPhase::AwaitingRecord;
    Enter(SessionPhase::Ending);
    if (editWaits && intent.record) {
        // Typed (or loaded) just before the close: written, and made the default when
        // that was asked for, before the port is given back.
        ConfigRecord record = *intent.record;
        if (defaultPending_) {
            record.logoName = intent.logoName;
        }
        Apply(record);
    }
    link_.ClosePort();  // given back with the settings it had
    Enter(SessionPhase::Ended);
    Emit(EndedEvent{});
}

// --- Telling ---------------------------------------------------------------------------

void Session::Emit(SessionEvent event) {
    if (const auto* status = std::get_if<StatusEvent>(&event); status && status->outcome) {
        ++outcomesTold_;
    }
    if (sink_) {
        sink_(event);
    }
}

std::string Session::Message(int row) const {
    return GetMessageText(row, setup_.language);
}

std::string Session::Said(const std::string& english) const {
    return Localize(setup_.language, english);
}

std::string Session::WithNotice(const std::string& waiting) const {
    const std::string& notice = obstacle_.empty() ? disappeared_ : obstacle_;
    return notice.empty() ? waiting : waiting + " " + Said(notice);
}

void Session::Fail(const std::string& text) {
    beeper_.Beep(440, 250);
    Emit(StatusEvent{text, 0, true});
}

void Session::Outcome(const std::string& text) {
    Emit(StatusEvent{text, 0, true});
}

std::string Session::FieldList(const ConfigRecord& wanted,
                               const std::vector<ConfigField>& fields) const {
    return ListFieldsByLabel(fields, wanted, unit_.model, setup_.language);
}

// --- Connection -------------------------------------------------------------------------

void Session::ConnectAttempt() {
    if (restart_ && clock_.NowMs() >= restart_->until) {
        // Not back in time: the window no longer shows the unit's page.
        restart_.reset();
        Emit(DisconnectedEvent{});
    }
    const bool rebooting = restart_ && restart_->rebooting;
    const std::string waiting = rebooting ? Message(kMsgRebooting) : Message(kMsgWaitingConnection);
    // While the unit restarts the strip says so without a gap until it is back.
    Emit(StatusEvent{WithNotice(waiting), rebooting ? kRetryMs + 200 : 200});
    Emit(ProgressEvent{1, 0});
    // A port refused, or held by another program, may be where the unit is: say why;
    // and a port named for the window (a remote one, or --port) that gave no unit.
    obstacle_.clear();
    const bool found = link_.ScanPorts([this](const PortReport& report) {
        const bool held = report.state == PortState::Busy || !report.holders.empty();
        const bool named = report.number < 0 && report.state != PortState::Unit;
        if (obstacle_.empty() && (report.state == PortState::PermissionDenied || held || named)) {
            obstacle_ = DescribePort(report);
        }
    });
    if (!found) {
        if (const std::string text = WithNotice(waiting); text != waiting) {
            Emit(StatusEvent{text, kRetryMs + 200});  // up until the next attempt tells it again
        }
        Enter(SessionPhase::Searching, kRetryMs);
        return;
    }
    disappeared_.clear();
    const bool forced = upgrade_.ForcedReload;
    FirmwareContext context{link_, upgrade_, setup_.firmwareFolder, setup_.language, *this};
    if (!Enter(SessionPhase::CheckingFirmware, 0,
               Tr(setup_.language, "the unit's firmware is being checked and upgraded"))) {
        link_.ClosePort();  // the window is closing: nothing is begun
        Enter(SessionPhase::Searching, kRetryMs);
        return;
    }
    const bool restarting = checkFirmware(context);
    if (restarting || context.unitLost || QuitRequested()) {
        // The unit restarts, or stopped answering: the next attempt finds it again.
        link_.ClosePort();
        Enter(SessionPhase::Searching, kRetryMs);
        if (restarting && !context.unitLost) {
            restart_ = Restart{clock_.NowMs() + kRestartWaitMs, true};
        }
        return;
    }
    restart_.reset();
    const bool unitRead = OnConnected();
    if (forced) {
        Outcome(Tr(setup_.language, "Firm. Reload : nothing rewritten"));
    } else {
        Emit(StatusEvent{Message(kMsgHardwareConnected), 1000});
    }
    TellWhatWasLost(unitRead);
    Enter(Phase());  // the supervisor's first look
}

bool Session::OnConnected() {
    unit_ = {link_.ModelCode, link_.DevicePath()};
    unitLost_ = false;
    damagedPolls_ = 0;
    ConnectedEvent connectedEvent{link_.ModelCode, link_.SoftwareVersion, link_.HardwareVersion,
                                  IqExchangesAllowed()};
    if (link_.ModelCode != kModel78) {
        record_.audioCodec = 1;
        record_.videoCodec = 1;
        record_.eitName.clear();
        record_.eitText.clear();
    }
    applyCountdown_ = 0;
    defaultPending_ = false;
    Enter(SessionPhase::Idle);
    Emit(connectedEvent);
    ReadIqTable();
    return ReloadConfiguration();
}

void Session::NoteSilence(bool silent) {
    if (silent) {
        unitLost_ = true;
    }
}

void Session::Supervise() {
    link_.ErrorFlag = 0;  // damage alone does not lose the unit; silence is noted as met
    if (unitLost_ && link_.PortGone()) {
        disappeared_ = DescribeDisappeared(link_.DevicePath());
    }
    if (unitLost_ || upgrade_.ForcedReload) {
        // A firmware reload keeps the page in view while the unit is checked again.
        const bool reload = !unitLost_;
        Disconnect(reload);
        if (reload) {
            restart_ = Restart{clock_.NowMs() + kRestartWaitMs, false};
        }
    } else {
        Enter(Phase());  // the next look in 100 ms
    }
}

void Session::Disconnect(bool unitRestarting) {
    // Typed, but not yet written: the page's record, asked for now or already, is
    // kept so that the user can be told what did not reach the unit.
    // An edit still in the queue (typed while the last write ran) is one of those.
    bool editQueued = false;
    {
        std::lock_guard lock(mutex_);
        for (const SessionIntent& intent : queue_) {
            editQueued = editQueued || std::holds_alternative<EditIntent>(intent) ||
                         std::holds_alternative<SetAsDefaultIntent>(intent);
        }
    }
    const SessionPhase phase = Phase();
    if (phase == SessionPhase::AwaitingRecord) {
        ++lostPulls_;
    } else if (applyCountdown_ != 0 || editQueued) {
        ++lostPulls_;
        Emit(PullEvent{defaultPending_});
    }
    applyCountdown_ = 0;
    defaultPending_ = false;
    unitLost_ = false;
    damagedPolls_ = 0;
    Enter(SessionPhase::Searching, kFirstAttemptMs);
    Emit(DisconnectedEvent{unitRestarting});
    link_.ClosePort();
}

void Session::AwaitRestart() {
    Disconnect(true);
    restart_ = Restart{clock_.NowMs() + kRestartWaitMs, true};
    Emit(StatusEvent{Message(kMsgRebooting), kRetryMs});
}

// --- The page tick ------------------------------------------------------------------------

void Session::Tick() {
    if (Phase() == SessionPhase::CountingDown && applyCountdown_ != 0) {
        if (--applyCountdown_ == 0) {
            // The page's record is needed: the tick goes on when it arrives.
            Enter(SessionPhase::AwaitingRecord);
            Emit(PullEvent{defaultPending_});
            return;
        }
        Enter(SessionPhase::CountingDown);
        return;
    }
    Poll();
    Enter(SessionPhase::Idle);
}

void Session::Poll() {
    uint8_t reply[8] = {};
    if (link_.Identify(reply, sizeof reply) != 0) {
        damagedPolls_ = 0;
        if (link_.ModelCode == kModel78 && reply[2] == 2) {
            ReloadConfiguration();  // changed on the unit's front panel
        }
        return;
    }
    switch (link_.LastReplyOutcome()) {
        case ReplyOutcome::Damaged:
            // Noise on the line: asked again at the next tick; a second damaged reply in a
            // row is taken as a unit that no longer answers.
            if (++damagedPolls_ >= 2) {
                unitLost_ = true;
            }
            break;
        case ReplyOutcome::Silent:
        case ReplyOutcome::Gone:
            unitLost_ = true;
            break;
        case ReplyOutcome::Intact:
            damagedPolls_ = 0;  // refused: the unit is there
            break;
    }
}

void Session::Apply(const ConfigRecord& pulled) {
    // The flow makes the configuration the default only when the unit holds it as
    // written: the default step would otherwise copy whatever the unit held before.
    const bool makeDefault = defaultPending_;
    const int l = setup_.language;
    if (!Enter(SessionPhase::Writing, 0,
               makeDefault ? Tr(l, "a default configuration is being written to the unit")
                           : Tr(l, "the configuration is being written to the unit"))) {
        return;
    }
    record_ = pulled;
    ConfigRecord wanted = pulled;
    const int toldBefore = outcomesTold_;
    unitRestarts_ = false;
    if (makeDefault) {
        // The strip says what goes on while it lasts (a logo of 60 KB takes a while).
        const bool logo = link_.ModelCode == kModel82 && !wanted.logoName.empty();
        Emit(StatusEvent{logo
                             ? Tr(l,
                                  "Set as Def. Param : making the configuration the default "
                                  "and copying the logo %1 to the unit...",
                                  {ToUtf8(wanted.logoName)})
                             : Tr(l, "Set as Def. Param : making the configuration the default..."),
                         kWhileItLastsMs});
    }
    const bool done = ApplyConfiguration(wanted, makeDefault ? 1 : 0);
    if (makeDefault && done) {
        beeper_.Beep(880, 200);
        Outcome(Tr(l, "Default parameters set"));
    } else if (!makeDefault && done && outcomesTold_ == toldBefore) {
        Outcome({});  // the last write went through: an earlier outcome no longer holds
    }
    applyCountdown_ = 0;
    defaultPending_ = false;
    if (unitRestarts_) {
        AwaitRestart();
    } else if (Phase() == SessionPhase::Writing) {
        Enter(SessionPhase::Idle);
    }
}

bool Session::ApplyConfiguration(ConfigRecord& record, int mode) {
    // Mode 0 writes the record as the current configuration, 1 also makes it the
    // default: one flow, shared with kqctl.
    const int l = setup_.language;
    ConfigApplyRequest request;
    request.record = record;
    request.makeDefault = mode != 0;
    request.appFolder = setup_.appFolder;
    const ConfigApplyResult result = RunConfigApply(link_, request);
    applyCountdown_ = 0;
    const std::string defaultLeft =
        mode != 0 ? "; " + Tr(l, "not made the default: the unit's default is as it was") : "";
    std::vector<ConfigField> differing;
    if (result.unitRecord) {
        record_ = *result.unitRecord;
        Emit(RecordEvent{record_});
        differing = DifferingFields(record, record_, link_.ModelCode);
    }
    switch (result.current) {
        case CurrentOutcome::Rejected:
        case CurrentOutcome::NotWritten:
            Fail(Tr(l, "Configuration not written: %1", {Said(DescribeCurrentProblem(result))}) +
                 defaultLeft);
            break;
        case CurrentOutcome::Differs:
            // Taken, but read back otherwise: the page shows what the unit holds, and the
            // strip which values those are.
            Fail(Tr(l,
                    "Not on the unit (it reads back otherwise): %1; the page shows what the "
                    "unit holds",
                    {FieldList(record, differing)}) +
                 defaultLeft);
            break;
        default:
            if (mode != 0 && !result.LostTheUnit()) {
                if (const std::string problem = DescribeDefaultProblem(result); !problem.empty()) {
                    std::string said = Said(problem);
                    if (!said.empty() && said[0] >= 'a' && said[0] <= 'z') {
                        said[0] = static_cast<char>(said[0] - 'a' + 'A');  // a sentence of its own
                    }
                    Fail(said);
                }
            }
            break;
    }
    if (result.LostTheUnit()) {
        NoteSilence(true);
        const bool inDefault = result.defaultOutcome != DefaultOutcome::NotAsked &&
                               result.defaultOutcome != DefaultOutcome::Skipped;
        if (inDefault) {
            // What of the default step the unit took, told once it is back. A logo file
            // whose close never went out was never closed: the card keeps its old logo.
            bool logoCloseSent = false;
            for (const FlowStep& step : result.defaultSteps.Steps()) {
                logoCloseSent = logoCloseSent || (step.what == "close the logo file on the unit" &&
                                                  step.outcome != StepOutcome::NotSent);
            }
            cutDefault_ = CutDefault{
                result.defaultOutcome, result.model != kModel82 || result.logo == LogoOutcome::Sent,
                result.logo == LogoOutcome::UnitSilent && logoCloseSent, record.logoName, unit_};
        } else {
            lostEdit_ = LostEdit{record, Tr(l, "the unit stopped answering"), unit_};
        }
    } else if (!result.unitRecord) {
        ReloadConfiguration();  // the page shows what the unit holds, or why it cannot
    }
    unitRestarts_ = result.model == kModel82 && result.restart == RestartOutcome::Taken;
    return result.Done();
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
            Outcome(Message(kMsgConfigurationError));
            break;
        case ConfigReadOutcome::Unanswered:
            NoteSilence(true);  // the supervisor tells a unit that went away
            break;
        default:
            Fail(Said(DescribeConfigRead(read.outcome)));
            break;
    }
    return false;
}

void Session::LoadFile() {
    const SessionPhase phase = Phase();
    if (phase != SessionPhase::Idle && phase != SessionPhase::CountingDown) {
        return;
    }
    if (link_.ModelCode == kModel78) {
        // The unit expects the close of its block access after every decode of a block,
        // also of one from a file.
        NoteSilence(!link_.CloseBlock() && link_.LastStep() == StepOutcome::Unanswered);
    }
    applyCountdown_ = 1;
    defaultPending_ = true;
    Enter(SessionPhase::CountingDown);
}

// --- What was lost with the unit ---------------------------------------------------------

std::string Session::DescribeCutDefault() const {
    const int l = setup_.language;
    std::string held;
    switch (cutDefault_->defaultOutcome) {
        case DefaultOutcome::Made:
            held = Tr(l, "the unit's default configuration was written");
            break;
        case DefaultOutcome::NotMade:
            held = Tr(l, "the unit's default configuration was not written");
            break;
        default:
            held = Tr(l, "whether the unit's default configuration changed is not known");
            break;
    }
    if (cutDefault_->logoMaybe) {
        held += "; " + Tr(l, "the card's logo may be the old one or the new one");
    } else if (!cutDefault_->logoCopied) {
        held += "; " + Tr(l,
                          "the logo %1 was not copied to the unit's card, which keeps the "
                          "logo it had",
                          {ToUtf8(cutDefault_->logoName)});
    }
    return Tr(l, "Set as Def. Param did not end (the unit stopped answering): %1", {held});
}

void Session::TellWhatWasLost(bool unitRead) {
    const int l = setup_.language;
    std::string told;
    const auto tell = [&told](const std::string& text) {
        told += (told.empty() ? "" : " ") + text;
    };
    if (lostEdit_ && !(lostEdit_->unit == unit_)) {
        // Another unit came back: what the first one lacks cannot be read from this one.
        tell(Tr(l,
                "An edit did not reach the unit that went away (%1); another unit is connected "
                "now and the page shows what it holds.",
                {lostEdit_->why}));
        lostEdit_.reset();
    }
    if (lostEdit_ && !unitRead) {
        // Its configuration could not be read: what it lacks is not known, but the edit
        // is not dropped unsaid.
        tell(Tr(l,
                "An edit may not have reached the unit (%1), and its configuration could not "
                "be read to see.",
                {lostEdit_->why}));
        lostEdit_.reset();
    }
    bool editHeld = false;
    if (lostEdit_) {
        const auto differing = DifferingFields(lostEdit_->wanted, record_, link_.ModelCode);
        if (!differing.empty()) {
            tell(Tr(l, "Not on the unit (%1): %2; the page shows what the unit holds.",
                    {lostEdit_->why, FieldList(lostEdit_->wanted, differing)}));
        }
        editHeld = differing.empty();
        lostEdit_.reset();
    }
    if (cutDefault_) {
        if (cutDefault_->unit == unit_) {
            tell(DescribeCutDefault() + ".");
        }
        cutDefault_.reset();
    }
    if (lostIqTable_) {
        tell("IQ Calibration write Error: " +
             Tr(l,
                "the edited table did not reach the unit (the unit stopped answering); the "
                "list shows what the unit holds."));
        lostIqTable_ = false;
    }
    if (!told.empty()) {
        Fail(told);
    } else if (editHeld) {
        Outcome({});  // it reached the unit after all: the failure told before no longer holds
    }
}

// --- The IQ table -------------------------------------------------------------------------

bool Session::IqExchangesAllowed() const {
    return setup_.manufacturerMode && UnitKeepsIqTable(link_);
}

void Session::ReadIqTable() {
    if (!IqExchangesAllowed()) {
        return;
    }
    const IqReadResult result = ReadUnitIqTable(link_);
    NoteSilence(result.outcome == IqReadOutcome::Unanswered);
    if (result.outcome == IqReadOutcome::OpenRefused ||
        result.outcome == IqReadOutcome::Unanswered) {
        Emit(IqTableEvent{std::nullopt});  // nothing of the unit's to show
        return;
    }
    // Only a table read whole is taken; any other outcome shows the empty table.
    Emit(IqTableEvent{result.table});
}

void Session::WriteIqTable(const IqTable& table, bool fromFile) {
    const SessionPhase before = Phase();
    if (!IsConnected(before) || !IqExchangesAllowed()) {
        if (!IsConnected(before) && setup_.manufacturerMode) {
            lostIqTable_ = true;
        }
        return;
    }
    if (!Enter(SessionPhase::Writing, 0,
               Tr(setup_.language, "the IQ calibration table is being written to the unit"))) {
        return;
    }
    const IqWriteResult result = WriteUnitIqTable(link_, table);
    if (result.Holds(table)) {
        if (fromFile) {
            Outcome("Loaded to module");
        }
    } else {
        Fail("IQ Calibration write Error: " + Said(DescribeIqWrite(result, table)));
        lostIqTable_ = result.steps.LostTheUnit();
        NoteSilence(lostIqTable_);
    }
    if (result.readBack.outcome == IqReadOutcome::Read) {
        Emit(IqTableEvent{result.readBack.table});  // the list shows what the unit holds
    }
    Enter(before);  // an edit that was counting down goes on counting
}

// --- The firmware flow's reports ------------------------------------------------------

void Session::ShowStatus(const std::string& text, int durationMs, bool wait) {
    Emit(StatusEvent{Said(text), durationMs});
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
    Emit(MessageBoxEvent{Said(text)});
}

void Session::Beep(int frequencyHz, int durationMs) {
    beeper_.Beep(frequencyHz, durationMs);
}

}  // namespace kq
