#pragma once
// The unit's session: owns the link and does, on a thread of its own, everything that
// talks to the unit: connect attempts (first after 100 ms, then every 1000 ms),
// supervision (100 ms), the page tick (200 ms: apply countdown, default step,
// identification poll, front-panel change), the IQ table and the firmware check.
// The window sends intents and shows the events; it never waits on the unit.
//
// The session is a state machine in named phases (SessionPhase), driven by RunDue():
// tests drive it on a manual clock, SessionThread drives it on a thread. Enter() is
// the one place that changes the phase, arms the timers the phase runs on and tells
// the window when writing to the unit begins or ends.

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>

#include "config/ConfigApply.h"
#include "config/ConfigFields.h"
#include "config/ConfigRecord.h"
#include "config/UnitConfig.h"
#include "firmware/UpgradeCheck.h"
#include "firmware/UpgradeReport.h"
#include "firmware/UpgradeRequest.h"
#include "link/CXmit.h"
#include "platform/Beep.h"
#include "platform/Clock.h"
#include "session/SessionMessages.h"

namespace kq {

struct SessionSetup {
    std::filesystem::path appFolder;
    std::filesystem::path firmwareFolder;
    bool manufacturerMode = false;
    int language = 0;  // message table column
};

enum class SessionPhase {
    Searching,         // no unit: connect attempts
    CheckingFirmware,  // a unit was found; its firmware is compared and maybe rewritten
    Idle,              // connected: the tick polls the unit
    CountingDown,      // connected: an edit waits, the tick counts down to its apply
    AwaitingRecord,    // connected: the countdown ended, the page's record is asked for
    Writing,           // connected: a flow writes to the unit (apply, default, IQ table)
    Ending,            // the window closes: what was asked for is written first
    Ended,             // the port is given back; nothing runs any more
};

class Session : private UpgradeReport {
  public:
    using EventSink = std::function<void(const SessionEvent&)>;

    // The link is the session's from now on: nothing else may use it.
    // Beeps sound on the session's thread, between its exchanges, as they always have.
    Session(CXmit& link, Clock& clock, Beeper& beeper, SessionSetup setup, EventSink sink);
    ~Session() override;
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;

    // Arms the first connect attempt, 100 ms from now.
    void Start();

    // From any thread: queues the intent and wakes the session.
    void Post(SessionIntent intent);
    // From any thread: ends the session as soon as nothing on the unit would be left
    // half done. Whatever writes to the unit, under way or waiting (a firmware check, an
    // apply, a default step, an IQ table, an edit counting down with page's record),
    // runs to its end first; only when nothing is to be written are the waits on the
    // unit (a poll, a scan) cut short. Busy and cancel are decided under one lock.
    // Returns what the session writes before it ends (for the window to say), or none
    // when nothing is to be written and it ends at once.
    std::optional<std::string> RequestQuit(std::optional<ConfigRecord> pageRecord = std::nullopt,
                                           std::u16string logoName = {});

    // Handles the queued intents and every timer due now, until nothing is left.
    void RunDue();
    // Waits until an intent arrives or the next timer is due (at most maxMs).
    void WaitForWork(int maxMs);

    SessionPhase Phase() const;
    bool Ended() const;
    bool Connected() const;
    uint8_t ApplyCountdown() const { return applyCountdown_; }
    bool DefaultPending() const { return defaultPending_; }
    UpgradeRequest& Upgrade() { return upgrade_; }

    // The firmware check after each identification; tests may substitute it. True when
    // the unit restarts or stopped answering: the port is then closed.
    std::function<bool(FirmwareContext&)> checkFirmware;

  private:
    // The one place that changes the phase: disarms the timers next does not run on and
    // arms those it does (unless armed already; a connection's first tick and
    // supervision come sooner), and tells the window when writing begins or ends. A
    // phase that writes (what says what it writes) is refused, false, once the waits
    // were cancelled for a quit.
    bool Enter(SessionPhase next, int searchDelayMs = 0, std::string what = {});
    static bool IsConnected(SessionPhase phase);
    static bool Writes(SessionPhase phase);

    // The timers.
    void ConnectAttempt();
    void Supervise();
    void Tick();
    // Identification poll: only silence, or damage on two polls in a row, loses the unit.
    void Poll();
    // The intents.
    void Handle(const SessionIntent& intent);
    void OnRecord(const RecordIntent& intent);
    void Quit(const QuitIntent& intent);
    void Apply(const ConfigRecord& pulled);
    void LoadFile();
    void WriteIqTable(const IqTable& table, bool fromFile);

    // False when the unit's configuration could not be read.
    bool OnConnected();
    // unitRestarting keeps the page in view while the unit restarts.
    void Disconnect(bool unitRestarting = false);
    // The unit was told to restart: it is looked for again, and the window shows that
    // it restarts, for as long as a restart may take.
    void AwaitRestart();
    // True when the unit's configuration was read (and sent to the page).
    bool ReloadConfiguration();
    // Mode 0 writes the record as the current configuration, 1 makes it the default;
    // true when the unit took every step (the strip says otherwise).
    bool ApplyConfiguration(ConfigRecord& record, int mode);
    bool IqExchangesAllowed() const;
    void ReadIqTable();
    // A request went unanswered: the supervisor drops the unit at its next look.
    void NoteSilence(bool silent);
    // After a reconnection: what the user asked for that the unit does not hold.
    void TellWhatWasLost(bool unitRead);
    // A default step cut by a lost unit, in the words of what the unit holds.
    std::string DescribeCutDefault() const;
    // "Freq. (kHz) : 538000, Service Name : ...": the fields as wanted holds them.
    std::string FieldList(const ConfigRecord& wanted, const std::vector<ConfigField>& fields) const;
    bool QuitRequested() const;

    void Emit(SessionEvent event);
    // An outcome in the strip, after the 440 Hz beep of a failure.
    void Fail(const std::string& text);
    void Outcome(const std::string& text);
    std::string Message(int row) const;
    // A text the core composed in English, in the session's language.
    std::string Said(const std::string& english) const;
    // waiting, followed by why no unit connects when that is known.
    std::string WithNotice(const std::string& waiting) const;
    std::optional<uint64_t> NextDue() const;
    // What an intent waiting in the queue would write to the unit, in words; none when
    // no such intent waits (under mutex_).
    std::optional<std::string> WriteQueued() const;

    // How the firmware flow reports, as events.
    void ShowStatus(const std::string& text, int durationMs, bool wait) override;
    void SetProgress(int range, int position) override;
    void EnableMainWindow(bool enabled) override;
    void ShowMessageBox(const std::string& text) override;
    void Beep(int frequencyHz, int durationMs) override;

    CXmit& link_;
    Clock& clock_;
    Beeper& beeper_;
    SessionSetup setup_;
    EventSink sink_;
    UpgradeRequest upgrade_;

    // Guards queue_, quitRequested_, cancelled_ and the writes of phase_: a quit and the
    // start of a write are decided under it.
    mutable std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<SessionIntent> queue_;
    bool quitRequested_ = false;
    bool cancelled_ = false;  // the link's waits were cut for a quit: nothing is written
    std::optional<std::string> quitWaitsFor_;  // what a quit asked for waits for
    SessionPhase phase_ = SessionPhase::Searching;
    std::string busyWith_;  // what the writing phase writes, as told to the window

    // Session-thread state.
    std::optional<uint64_t> connectAt_, superviseAt_, tickAt_;
    uint8_t applyCountdown_ = 0;
    bool defaultPending_ = false;
    bool unitLost_ = false;   // silence, or two damaged polls in a row
    bool firstLook_ = false;  // the supervisor's next look is its first on this connection
    int damagedPolls_ = 0;
    // The unit restarts (or its firmware is checked again): until then the window keeps
    // its page in view; rebooting tells "Rebooting..." in place of "Waiting connection...".
    struct Restart {
        uint64_t until = 0;
        bool rebooting = true;
    };
    std::optional<Restart> restart_;
    bool unitRestarts_ = false;  // the default step just run ended by restarting the unit
    int outcomesTold_ = 0;       // outcomes emitted so far
    ConfigRecord record_;        // what the unit held at the last read
    // Which unit it was: the model and the device or network port it was found on.
    struct UnitPlace {
        uint8_t model = 0;
        std::string device;
        bool operator==(const UnitPlace&) const = default;
    };
    UnitPlace unit_;  // the unit of the last connection
    struct LostEdit {
        ConfigRecord wanted;
        std::string why;
        UnitPlace unit;  // the unit it was meant for
    };
    std::optional<LostEdit> lostEdit_;  // asked for, then the unit went away
    // A default step the unit went away in: what of it the unit took.
    struct CutDefault {
        DefaultOutcome defaultOutcome = DefaultOutcome::Unknown;
        bool logoCopied = true;  // model 0x82 copies a logo; model 0x78 has none
        bool logoMaybe = false;  // the unit went silent in the logo's copy: old or new
        std::u16string logoName;
        UnitPlace unit;
    };
    std::optional<CutDefault> cutDefault_;
    bool lostIqTable_ = false;
    int lostPulls_ = 0;  // pulls sent when the unit went away, still to be answered
    // Why no unit connects, told after "Waiting connection...": a port refused or held
    // by another program in the last scan, else the device that disappeared while
    // connected (kept until a unit is found).
    std::string obstacle_;
    std::string disappeared_;
};

}  // namespace kq
