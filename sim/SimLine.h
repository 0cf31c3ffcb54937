#pragma once
// In-process serial ports wired to simulated units: a PortOpener that the link can
// scan, with numbers that can be plugged, unplugged and watched.

#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <span>
#include <string>
#include <vector>

#include "SimUnit.h"
#include "platform/Clock.h"
#include "platform/SerialPort.h"

namespace kq::sim {

// Turns the bytes the tool wrote into the bytes that come back.
using Responder = std::function<std::vector<uint8_t>(std::span<const uint8_t>)>;

class SimLine : public PortOpener {
  public:
    // A silent port makes a reader wait: the clock is slept by the wait asked for,
    // which costs nothing with a ManualClock.
    explicit SimLine(Clock& clock) : clock_(clock) {}

    void Plug(int number, SimUnit& unit);
    void Plug(int number, Responder responder);
    // The port vanishes; an open handle fails from now on.
    void Unplug(int number);
    // The number exists but another program holds it.
    void MarkBusy(int number) { busy_.insert(number); }
    // Opening the number fails with this reason, as a system port might.
    void FailOpen(int number, OpenFailure failure) { failures_[number] = std::move(failure); }
    // The number is a network port oneWayMs away: the reply to each write can be read
    // two times oneWayMs after it, and the port says it is Networked.
    void SetNetworked(int number, int oneWayMs);
    // Other programs that have the number's device open.
    void SetHolders(int number, std::vector<PortHolder> holders) {
        holders_[number] = std::move(holders);
    }

    std::unique_ptr<SerialPort> Open(int number) override;
    OpenFailure LastOpenFailure() const override { return lastFailure_; }
    // "sim port N" for a plugged number, the failure's device for one that fails.
    std::string PathOf(int number) const override;
    // Takes the names PathOf gives.
    std::unique_ptr<SerialPort> OpenPath(const std::string& path) override;
    std::vector<PortHolder> Holders(const std::string& path) const override;

    // Every number Open was asked for, in order.
    const std::vector<int>& Attempts() const { return attempts_; }
    void ClearAttempts() { attempts_.clear(); }

    struct Socket {
        Responder responder;
        bool open = false;
        std::deque<uint8_t> pending;
        int oneWayMs = -1;     // a network port's delay each way; -1 on a local line
        uint64_t readyAt = 0;  // when the pending bytes can be read
    };

  private:
    Clock& clock_;
    std::map<int, std::shared_ptr<Socket>> sockets_;
    std::set<int> busy_;
    std::map<int, OpenFailure> failures_;
    std::map<int, std::vector<PortHolder>> holders_;
    OpenFailure lastFailure_;
    std::vector<int> attempts_;
};

}  // namespace kq::sim
