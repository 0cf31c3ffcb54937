#pragma once
// The unit's session: owns the link and does, on a thread of its own, everything that
// talks to the unit: connect attempts (first after 100 ms, then every 1000 ms),
// supervision (100 ms), the page tick (200 ms: apply countdown, default step,
// identification poll, front-panel change), the IQ table and the firmware check.
// The window sends intents and shows the events; it never waits on the unit.
//
// The session itself is a state machine driven by RunDue(): tests drive it on a
// manual clock, SessionThread drives it on a thread.

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>

#include "config/ConfigFields.h"
#include "config/ConfigRecord.h"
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
    // half done. A firmware transfer or default step runs to its end first; any
    // other wait on the unit is cut short.
    void RequestQuit();

    // Handles the queued intents and every timer due now, until nothing is left.
    void RunDue();
    // Waits until an intent arrives or the next timer is due (at most maxMs).
    void WaitForWork(int maxMs);

    bool Ended() const;
    bool Connected() const { return connected_; }
    uint8_t ApplyCountdown() const { return applyCountdown_; }
    bool DefaultPending() const { return defaultPending_; }
    UpgradeRequest& Upgrade() { return upgrade_; }

    // The firmware check after each identification; tests may substitute it. True when
    // the unit restarts or stopped answering: the port is then closed.
    std::function<bool(FirmwareContext&)> checkFirmware;

  private:
    // The timers.
    void ConnectAttempt();
    void Supervise();
    void Tick();
    // The intents.
    void Handle(const SessionIntent& intent);
    void Apply(const ConfigRecord& pulled);
    void LoadFile();
    void WriteIqTable(const IqTable& table, bool fromFile);

    // False when the unit's configuration could not be read.
    bool OnConnected();
    void Disconnect();
    // True when the unit's configuration was read (and sent to the page).
    bool ReloadConfiguration();
    // Mode 0 writes the record as the current configuration, 1 makes it the default;
    // true when the unit took every step (the strip says otherwise).
    bool ApplyConfiguration(ConfigRecord& record, int mode);
    bool IqExchangesAllowed() const;
    void ReadIqTable();
    // After a reconnection: what the user asked for that the unit does not hold.
    void TellWhatWasLost(bool unitRead);
    // "frequencyKHz = 538000, tsId = 5": fields as wanted holds them.
    static std::string FieldList(const ConfigRecord& wanted,
                                 const std::vector<ConfigField>& fields);
    bool quitRequested() const;

    void Emit(SessionEvent event);
    void Fail(const std::string& text, int durationMs = 5000);
    std::string Message(int row) const;
    // waiting, followed by why no unit connects when that is known.
    std::string WithNotice(const std::string& waiting) const;
    std::optional<uint64_t> NextDue() const;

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

    mutable std::mutex mutex_;  // guards queue_ and quitRequested_
    std::condition_variable wake_;
    std::deque<SessionIntent> queue_;
    bool quitRequested_ = false;

    // Session-thread state.
    std::optional<uint64_t> connectAt_, superviseAt_, tickAt_;
    bool connected_ = false;
    bool ended_ = false;
    bool awaitingRecord_ = false;  // a PullEvent is out, the tick waits for the record
    uint8_t applyCountdown_ = 0;
    bool defaultPending_ = false;
    std::atomic<bool> busy_ = false;  // a transfer or default step: quitting waits for it
    ConfigRecord record_;             // what the unit held at the last read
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
    bool lostIqTable_ = false;
    int lostPulls_ = 0;  // pulls sent when the unit went away, still to be answered
    // Why no unit connects, told after "Waiting connection...": a port refused or held
    // by another program in the last scan, else the device that disappeared while
    // connected (kept until a unit is found).
    std::string obstacle_;
    std::string disappeared_;
};

}  // namespace kq
