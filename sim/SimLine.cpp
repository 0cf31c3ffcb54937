/*
 * Implements SimLine's ports as sockets shared between the line and each open SimPort. A write
 * hands its bytes straight to the socket's responder and queues the reply; a read drains that
 * queue, waiting on the clock when the socket models network delay. Open checks forced failures,
 * then plugged numbers, then busy marks, and records every attempt. Unplug drops a socket from the
 * map, but an open port still holds it; with its responder cleared, that port's reads and writes
 * fail. Path lookups go through PathOf, so OpenPath takes exactly the names PathOf reports.
 */
#include "SimLine.h"

#include <algorithm>
#include <string>

namespace kq::sim {
namespace {

class SimPort : public SerialPort {
  public:
    // Marking the socket open makes a second Open of the number fail as busy until this port is
    // destroyed. Clearing the queue drops bytes a previous handle left unread.
    SimPort(std::shared_ptr<SimLine::Socket> socket, Clock& clock)
        : socket_(std::move(socket)), clock_(clock) {
        socket_->open = true;
        socket_->pending.clear();
    }
    ~SimPort() override { socket_->open = false; }
    SimPort(const SimPort&) = delete;
    SimPort& operator=(const SimPort&) = delete;

    int Read(uint8_t* buffer, int max, int timeoutMs) override {
        // A cleared responder means the number was unplugged: -1 tells the reader the port is
        // gone.
        if (!socket_->responder) {
            return -1;
        }
        auto& pending = socket_->pending;
        // Example: oneWayMs 50 and a write at t=1000 give readyAt 1100. A read at 1000 with
        // timeout 30 sleeps 30 ms and returns 0; one with timeout 200 sleeps only 100 ms and gets
        // the bytes. A negative timeout is clamped to 0, so nothing is slept.
        if (!pending.empty() && clock_.NowMs() < socket_->readyAt) {
            // Still on its way: wait for it as far as the caller waits.
            const uint64_t due = socket_->readyAt - clock_.NowMs();
            clock_.SleepMs(static_cast<int>(std::min<uint64_t>(due, std::max(timeoutMs, 0))));
            if (clock_.NowMs() < socket_->readyAt) {
                return 0;
            }
        }
        // An empty queue sleeps the whole timeout, as a silent line would, which costs nothing on
        // a manual clock.
        if (pending.empty()) {
            if (timeoutMs > 0) {
                clock_.SleepMs(timeoutMs);
            }
            return 0;
        }
        int n = 0;
        // At most max bytes leave the queue; the rest waits for the next read.
        while (n < max && !pending.empty()) {
            buffer[n++] = pending.front();
            pending.pop_front();
        }
        return n;
    }

    bool Write(const uint8_t* bytes, int n) override {
        if (!socket_->responder) {
            return false;
        }
        // The responder answers synchronously. Its reply is appended behind any bytes still
        // unread.
        const auto reply = socket_->responder({bytes, static_cast<size_t>(n)});
        socket_->pending.insert(socket_->pending.end(), reply.begin(), reply.end());
        // readyAt moves only for a non-empty reply on a networked port. Because the whole queue is
        // gated by readyAt, older unread bytes also wait for the new time.
        if (!reply.empty() && socket_->oneWayMs >= 0) {
            socket_->readyAt = clock_.NowMs() + 2 * static_cast<uint64_t>(socket_->oneWayMs);
        }
        return true;
    }

    bool Networked() const override { return socket_->oneWayMs >= 0; }

  private:
    std::shared_ptr<SimLine::Socket> socket_;
    Clock& clock_;
};

}  // namespace

void SimLine::Plug(int number, SimUnit& unit) {
    // The lambda holds the unit by reference, so the unit must outlive the plug, or the number
    // must be unplugged first.
    Plug(number, [&unit](std::span<const uint8_t> bytes) { return unit.Receive(bytes); });
}

void SimLine::Plug(int number, Responder responder) {
    // An existing socket is kept, so an earlier SetNetworked and any open handle survive a
    // re-plug.
    auto& socket = sockets_[number];
    if (!socket) {
        socket = std::make_shared<Socket>();
    }
    socket->responder = std::move(responder);
}

void SimLine::SetNetworked(int number, int oneWayMs) {
    auto& socket = sockets_[number];
    // This can create a socket with no responder: it opens, but its reads and writes fail until
    // the number is plugged.
    if (!socket) {
        socket = std::make_shared<Socket>();
    }
    socket->oneWayMs = oneWayMs;
}

void SimLine::Unplug(int number) {
    if (auto it = sockets_.find(number); it != sockets_.end()) {
        it->second->responder = nullptr;  // an open handle keeps the socket and sees it gone
        sockets_.erase(it);
    }
}

std::unique_ptr<SerialPort> SimLine::Open(int number) {
    attempts_.push_back(number);
    const std::string name = "sim port " + std::to_string(number);
    // A forced failure wins even over a plugged number. lastFailure_ changes only on failure, so
    // after a successful Open it still holds the previous reason.
    if (const auto failure = failures_.find(number); failure != failures_.end()) {
        lastFailure_ = failure->second;
        return nullptr;
    }
    const auto it = sockets_.find(number);
    if (it == sockets_.end()) {
        lastFailure_ = MakeOpenFailure(OpenError::Missing, name);
        return nullptr;
    }
    // A live handle and a MarkBusy both report Busy.
    if (it->second->open || busy_.count(number)) {
        lastFailure_ = MakeOpenFailure(OpenError::Busy, name);
        return nullptr;
    }
    return std::make_unique<SimPort>(it->second, clock_);
}

std::string SimLine::PathOf(int number) const {
    if (const auto failure = failures_.find(number); failure != failures_.end()) {
        return failure->second.device;
    }
    // A number that is neither failing nor plugged has no path.
    return sockets_.count(number) ? "sim port " + std::to_string(number) : std::string();
}

std::unique_ptr<SerialPort> SimLine::OpenPath(const std::string& path) {
    // Plugged numbers are searched first, in ascending order; numbers that only fail are reached
    // next, so Open still reports their failure.
    for (const auto& [number, socket] : sockets_) {
        if (PathOf(number) == path) {
            return Open(number);
        }
    }
    for (const auto& [number, failure] : failures_) {
        if (failure.device == path) {
            return Open(number);
        }
    }
    lastFailure_ = MakeOpenFailure(OpenError::Missing, path);
    return nullptr;
}

std::vector<PortHolder> SimLine::Holders(const std::string& path) const {
    // Holders are found through the path PathOf gives each number; the first number, in ascending
    // order, whose path matches wins.
    for (const auto& [number, holders] : holders_) {
        if (PathOf(number) == path) {
            return holders;
        }
    }
    return {};
}

}  // namespace kq::sim
