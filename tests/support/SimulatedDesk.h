#pragma once
// Everything the GUI reaches outside itself, simulated: a manual clock, in-process
// serial ports for simulated units, the unit's session driven on the test's thread,
// and recorders for beeps, message boxes and status texts.

#include <QString>
#include <memory>
#include <ostream>
#include <utility>
#include <vector>

#include "Recorders.h"
#include "SimLine.h"
#include "SimUnit.h"
#include "app/AppSettings.h"
#include "app/StatusSink.h"
#include "link/CXmit.h"
#include "page/CSetting.h"
#include "session/Session.h"

// Failures show texts, not their bytes.
inline void PrintTo(const QString& text, std::ostream* out) {
    *out << '"' << text.toStdString() << '"';
}

namespace kq::test {

class RecordingStatus : public StatusSink {
  public:
    void ShowStatus(const QString& text, int durationMs, bool) override {
        shown.emplace_back(text, durationMs);
    }
    // An outcome, kept until the next one, is recorded with kKept for its duration.
    void ShowOutcome(const QString& text) override {
        if (!text.isEmpty())
            shown.emplace_back(text, kKept);
        outcome = text;
    }
    void WithdrawOutcome(const QString& text) override {
        if (outcome == text)
            outcome.clear();
    }
    void SetProgress(int, int) override {}
    static constexpr int kKept = -1;
    std::vector<std::pair<QString, int>> shown;
    QString outcome;  // the outcome the strip shows now
};

struct SimulatedDesk {
    ManualClock clock;
    sim::SimLine line{clock};
    CXmit link{line, clock};
    RecordingBeeper beeper;
    RecordingDialogs dialogs;
    RecordingStatus status;
    AppSettings settings;
    // Events go to onEvent; what it leaves alone (status texts) to the recorders.
    std::function<void(const SessionEvent&)> onEvent;
    std::unique_ptr<Session> session;
    // Every intent the page sent, in order, also those that went to a session.
    std::vector<SessionIntent> posted;
    // An intent is taken at once, as the session's thread would take it, unless the
    // page sent it while handling one of the session's events.
    PageContext context{[this](SessionIntent intent) {
                            posted.push_back(intent);
                            if (session) {
                                session->Post(std::move(intent));
                                RunSession();
                            }
                        },
                        status, beeper, dialogs, settings};
    bool sessionRunning = false;
    void RunSession() {
        if (session && !sessionRunning) {
            sessionRunning = true;
            session->RunDue();
            sessionRunning = false;
        }
    }

    // The countdown the page's last edit asked for; 0 when none was sent.
    int LastCountdown() const {
        for (auto it = posted.rbegin(); it != posted.rend(); ++it) {
            if (const auto* edit = std::get_if<EditIntent>(&*it))
                return edit->countdown;
        }
        return 0;
    }

    // A session for settings as they stand now, not yet started.
    Session& MakeSession() {
        session = std::make_unique<Session>(
            link, clock, beeper,
            SessionSetup{settings.AppFolder, settings.FirmwareFolder,
                         settings.ManufacturerMode != 0, settings.LanguageIndex},
            [this](const SessionEvent& event) {
                if (const auto* s = std::get_if<StatusEvent>(&event)) {
                    if (s->outcome) {
                        status.ShowOutcome(QString::fromStdString(s->text));
                    } else {
                        status.ShowStatus(QString::fromStdString(s->text), s->durationMs, false);
                    }
                }
                if (onEvent) {
                    onEvent(event);
                }
            });
        return *session;
    }
    // Lets ms pass, in steps of 10 ms, running whatever falls due in the session.
    void Pass(int ms) {
        for (int t = 0; t < ms; t += 10) {
            clock.Advance(10);
            RunSession();
        }
    }
    // n ticks of the page timer.
    void Ticks(int n) { Pass(200 * n); }
};

// A settings page connected to a simulated unit through the session, as the main
// window leaves it.
struct ConnectedPage : SimulatedDesk {
    std::unique_ptr<sim::SimUnit> unit;
    std::unique_ptr<CSetting> page;

    // Plugs simulated into port 1 and lets the session find it; the page is created and
    // connected. False, with no page, when the session found nothing. The clock then
    // stands 100 ms before the page's first tick.
    bool ConnectPage(std::unique_ptr<sim::SimUnit> simulated) {
        page.reset();
        session.reset();
        unit = std::move(simulated);
        line.Plug(1, *unit);
        page = std::make_unique<CSetting>(context, nullptr);
        page->InitSettingsPage();
        onEvent = [this](const SessionEvent& event) { Dispatch(*page, event); };
        MakeSession();
        // The firmware check has tests of its own: here the unit is taken as it is.
        session->checkFirmware = [](FirmwareContext&) { return false; };
        session->Start();
        clock.Advance(100);
        RunSession();
        if (!session->Connected()) {
            page.reset();
            return false;
        }
        return true;
    }
    // A unit that goes away and comes back: the page reconnects on its own.
    static void Dispatch(CSetting& page, const SessionEvent& event) {
        if (const auto* e = std::get_if<ConnectedEvent>(&event))
            page.OnConnected(*e);
        if (std::holds_alternative<DisconnectedEvent>(event))
            page.OnDisconnected();
        if (const auto* e = std::get_if<RecordEvent>(&event))
            page.ShowRecord(e->record);
        if (const auto* e = std::get_if<IqTableEvent>(&event))
            page.ShowIqTable(e->table);
        if (const auto* e = std::get_if<PullEvent>(&event))
            page.OnPull(*e);
    }
};

}  // namespace kq::test
