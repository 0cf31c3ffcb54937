#pragma once
// Everything the GUI reaches outside itself, simulated: a manual clock, in-process
// serial ports for simulated units, and recorders for beeps, message boxes and
// status texts.

#include <QString>
#include <memory>
#include <utility>
#include <vector>

#include "Recorders.h"
#include "SimLine.h"
#include "SimUnit.h"
#include "app/AppSettings.h"
#include "app/StatusSink.h"
#include "firmware/UpgradeRequest.h"
#include "link/CXmit.h"
#include "page/CSetting.h"

namespace kq::test {

class RecordingStatus : public StatusSink {
  public:
    void ShowStatus(const QString& text, int durationMs, bool) override {
        shown.emplace_back(text, durationMs);
    }
    void SetProgress(int, int) override {}
    std::vector<std::pair<QString, int>> shown;
};

struct SimulatedDesk {
    ManualClock clock;
    sim::SimLine line{clock};
    CXmit link{line, clock};
    RecordingBeeper beeper;
    RecordingDialogs dialogs;
    RecordingStatus status;
    AppSettings settings;
    UpgradeRequest upgrade;
    PageContext context{link, status, beeper, dialogs, settings};
};

// A settings page connected to a simulated unit, as the main window leaves it.
struct ConnectedPage : SimulatedDesk {
    std::unique_ptr<sim::SimUnit> unit;
    std::unique_ptr<CSetting> page;

    // Plugs simulated into port 1, finds it, and creates and connects the page. False,
    // with no page, when the scan found nothing.
    bool ConnectPage(std::unique_ptr<sim::SimUnit> simulated) {
        unit = std::move(simulated);
        line.Plug(1, *unit);
        if (!link.ScanPorts()) {
            return false;
        }
        page = std::make_unique<CSetting>(context, nullptr);
        page->InitSettingsPage();
        page->OnConnected();
        return true;
    }
};

}  // namespace kq::test
