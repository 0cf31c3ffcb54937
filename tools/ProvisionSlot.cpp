/*
 * Runs one slot on its own thread. It opens the port's session, waits for a unit to answer, fills
 * the unit's record from the shared RunSetup, and hands the unit to kq::ProvisionUnit. Every piece
 * of news goes onto the shared EventQueue as a SlotEvent that carries the slot's number.
 * SlotObserver turns the flow's callbacks into such events, and SessionLine lends the session's
 * link and restart wait to the flow. Without continuous mode the loop ends after one unit. With
 * it, the slot waits until the finished unit stops answering and then looks for the next, until
 * stop is set. Whichever break leaves the loop, an Ended event is posted last.
 */
#include "ProvisionSlot.h"

#include "KqctlCommon.h"
#include "platform/SerialDevices.h"

namespace kqctl {
namespace {

using Kind = SlotEvent::Kind;

// A unit not answering at once may still be starting up.
constexpr int kFirstAnswerMs = 10000;
// The pause between tries, both while looking for a unit and while waiting for a finished one to
// be taken off.
constexpr int kRetryMs = 500;
// A unit counts as gone after this long without an answer.
constexpr int kGoneAfterMisses = 2;

// The slot's port, as the flow needs it beyond the link.
class SessionLine : public kq::UnitLine {
  public:
    // Holds only a reference, so the session must outlive the line; in Run the line lives for one
    // unit and the session for the whole thread.
    explicit SessionLine(UnitSession& session) : session_(session) {}
    kq::CXmit& Link() override { return session_.Link(); }
    bool WaitForRestart(int timeoutMs) override { return session_.WaitForRestart(timeoutMs); }
    std::string Trouble() override { return session_.LinkTrouble(); }

  private:
    UnitSession& session_;
};

// The flow's news, as events of the slot.
class SlotObserver : public kq::ProvisionObserver {
  public:
    // Posts straight to the queue rather than through Slot::Post, so the slot's number is kept
    // here and set on each event.
    SlotObserver(int slot, EventQueue& events) : slot_(slot), events_(events) {}
    void StepBegins(int index, int count, const std::string& name) override {
        // The step's name travels in e.step.name; the rest of the step record stays empty until
        // StepEnds.
        SlotEvent e{.kind = Kind::StepBegins, .slot = slot_, .index = index, .count = count};
        e.step.name = name;
        events_.Post(std::move(e));
    }
    void StepProgress(int64_t done, int64_t total) override {
        // Posted as often as the flow reports; the line and JSON views thin these out per slot.
        events_.Post({.kind = Kind::Progress, .slot = slot_, .done = done, .total = total});
    }
    void StepEnds(const kq::StepRecord& step) override {
        SlotEvent e{.kind = Kind::StepEnds, .slot = slot_};
        e.step = step;
        events_.Post(std::move(e));
    }
    void ReferenceKnown(const std::string& reference) override {
        events_.Post({.kind = Kind::Reference, .slot = slot_, .text = reference});
    }

  private:
    int slot_;
    EventQueue& events_;
};

// "2026-05-10T101503Z-3f2a": the run in a file name, which takes no colon on Windows.
std::string Compact(const std::string& run) {
    std::string text;
    // Drops every colon and keeps every other character, so "10:15:03" becomes "101503".
    for (const char c : run) {
        if (c != ':') {
            text += c;
        }
    }
    return text;
}

}  // namespace

// Only stores what it is given; no thread runs until Start.
Slot::Slot(int number, std::string port, RunSetup& run, EventQueue& events)
    : number_(number), port_(std::move(port)), run_(run), events_(events) {}

// Joining means destroying a Slot blocks until Run returns; setting the run's stop flag is what
// ends Run's loops early.
Slot::~Slot() {
    if (thread_.joinable()) {
        thread_.join();
    }
}

// Call at most once: assigning to a std::thread that is still joinable calls std::terminate.
void Slot::Start() {
    thread_ = std::thread([this] { Run(); });
}

// Stamps the slot's number, so the events built in Run leave .slot out.
void Slot::Post(SlotEvent event) {
    event.slot = number_;
    events_.Post(std::move(event));
}

void Slot::Run() {
    CommonOptions options;
    options.portPath = port_;
    // One session per slot, opened once and reused for every unit that comes to the port.
    const auto session = UnitSession::Open(options);
    // The USB description is looked up once and copied into every record; it stays null when the
    // port is not listed or is not USB.
    const auto devices = kq::ListSerialDevices({});
    kq::Json usb = nullptr;
    if (const kq::SerialDevice* device = kq::FindDevice(devices, port_);
        device && device->IsUsb()) {
        usb = {{"vendorId", device->vendorId},
               {"productId", device->productId},
               {"manufacturer", device->manufacturer},
               {"product", device->product},
               {"serial", device->serial}};
    }
    // unit counts from 1 and goes into the backup file names, so each unit of a continuous run
    // gets its own.
    for (int unit = 1; !run_.stop; ++unit) {
        // Waiting for a unit: a while for the first, as long as it takes at a station.
        Post({.kind = Kind::Waiting, .text = "waiting for a unit"});
        // The start of the search, for the ten-second limit below.
        const uint64_t begun = kq::SystemClock().NowMs();
        bool found = false;
        // found is set inside the condition; the loop ends on stop, on an answer, or on the break
        // below.
        while (!run_.stop && !(found = session->Find())) {
            // In continuous mode the slot keeps trying. Otherwise it gives up as soon as there is
            // no such device, or once kFirstAnswerMs has passed: about 20 tries at kRetryMs apart.
            if (!run_.continuous &&
                (session->NoSuchDevice() || kq::SystemClock().NowMs() - begun >= kFirstAnswerMs)) {
                break;
            }
            kq::SystemClock().SleepMs(kRetryMs);
        }
        // found is false either because stop was set or because the search gave up.
        if (!found) {
            // NoUnit is posted only when the search gave up; after a stop the slot ends quietly.
            if (!run_.stop) {
                Post({.kind = Kind::NoUnit, .text = session->WhatWasSeen()});
            }
            break;
        }
        // The link reference is kept past ProvisionUnit, for the wait that follows until the unit
        // is taken off.
        kq::CXmit& link = session->Link();
        Post({.kind = Kind::Unit, .text = DescribeUnit(link)});

        kq::UnitRecord record;
        record.run = run_.run;
        record.station = run_.station;
        record.operatorName = run_.operatorName;
        record.tool = run_.tool;
        record.recipe = run_.recipeName;
        record.recipeSha256 = run_.recipe->sha256;
        record.slot = number_;
        record.port = port_;
        record.usb = usb;
        record.started = kq::UtcNow();
        // backupStem: for a run "a:b", slot 3 and the second unit, it is "ab-slot3-2".
        const kq::ProvisionSetup setup{
            .recipe = *run_.recipe,
            .references = run_.references,
            .defaultsMade = run_.defaultsMade,
            .workingFolder = run_.workingFolder,
            .recordsFolder = run_.recordsFolder,
            .backupStem =
                Compact(run_.run) + "-slot" + std::to_string(number_) + "-" + std::to_string(unit),
            .check = run_.check,
            .stop = run_.stop,
            .clock = kq::SystemClock(),
            .slot = number_,
        };
        SessionLine line(*session);
        SlotObserver observer(number_, events_);
        kq::ProvisionUnit(line, setup, observer, record);
        // Release is called after every unit, whatever the flow's outcome.
        if (run_.references) {
            run_.references->Release(number_);
        }
        record.ended = kq::UtcNow();
        // ended is set before the record moves into the event, because the thread that takes the
        // event writes the record down.
        Post({.kind = Kind::Done, .record = std::move(record)});
        // Without continuous mode the slot takes one unit and ends.
        if (!run_.continuous) {
            break;
        }
        // The next unit is the one that answers after this one has gone.
        Post({.kind = Kind::Waiting, .text = "done: take the unit off"});
        // misses counts silent polls in a row, and any answer resets it to zero. Two in a row,
        // about a second, mean the unit is gone. Stop ends the wait too.
        for (int misses = 0; !run_.stop && misses < kGoneAfterMisses;) {
            kq::SystemClock().SleepMs(kRetryMs);
            // A closed port counts as no answer, without calling Identify.
            const bool answers = link.PortHandle && link.Identify() != 0;
            misses = answers ? 0 : misses + 1;
            // When the port itself is gone, the slot does not wait for a second miss.
            if (!answers && link.PortHandle && link.PortGone()) {
                break;
            }
        }
        // The port is closed after each unit, before the search for the next.
        link.ClosePort();
    }
    // Always the slot's last event, whether the loop ended on stop, on no unit, or after a single
    // unit.
    Post({.kind = Kind::Ended});
}

}  // namespace kqctl
