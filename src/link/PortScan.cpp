// The port scan: every port that opens is sent the identification at once and the
// reply wait is shared, so k silent ports cost one wait, not k. The unit taken is the
// first in scan order (LastPort first) that answered as a unit; every other port is
// closed again, with the settings it had.

#include <algorithm>
#include <memory>
#include <vector>

#include "link/CXmit.h"

namespace kq {
namespace {

constexpr uint8_t kIdentify = 0x10;
constexpr int kIdentifyTimeoutMs = 500;
// An identification reply holds a few bytes; anything longer is no reply of ours.
constexpr size_t kIdentificationStore = 64;
// How long one look at a quiet port may wait before the others are looked at again.
constexpr int kLookMs = 5;

struct Candidate {
    PortReport report;
    std::unique_ptr<SerialPort> port;
    std::vector<uint8_t> store = std::vector<uint8_t>(kIdentificationStore);
    FrameParser parser{store, IsReplyHeader};
    FrameParser::Result result = FrameParser::Result::More;
    std::vector<uint8_t> wire;  // as the bytes came, for a trace
    bool heard = false;         // any byte at all
    bool gone = false;          // the port failed while open
    bool Waiting() const { return port && !gone && result == FrameParser::Result::More; }
    // An intact, accepted reply of a supported model with a software version.
    bool AnsweredAsUnit() const {
        return port && result == FrameParser::Result::Good && parser.Status() != kStatusRefused &&
               parser.Length() >= 2 && (store[0] == kModel78 || store[0] == kModel82) &&
               store[1] != 0;
    }
    void Take(const uint8_t* bytes, int got, bool traced) {
        heard = heard || got > 0;
        int used = 0;
        while (used < got && result == FrameParser::Result::More) {
            result = parser.Feed(bytes[used++]);
        }
        if (traced) {
            wire.insert(wire.end(), bytes, bytes + used);
        }
    }
};

}  // namespace

bool CXmit::ScanPorts(const ScanObserver& observe) {
    const auto tell = [&observe](const PortReport& report) {
        if (observe) {
            observe(report);
        }
    };
    if (plan_.numbers && plan_.onlyNumber < 0) {
        if (ScanNumbers(observe)) {
            return true;
        }
    } else if (plan_.numbers) {
        const PortReport report = ConnectPort(static_cast<uint8_t>(plan_.onlyNumber));
        tell(report);
        if (report.state == PortState::Unit) {
            return true;
        }
    }
    // One at a time: a network port's connection and reply wait are its own.
    for (const std::string& path : plan_.paths) {
        if (cancelled_) {
            break;
        }
        const PortReport report = ConnectPath(path);
        tell(report);
        if (report.state == PortState::Unit) {
            return true;
        }
    }
    ClosePort();
    return false;
}

bool CXmit::ScanNumbers(const ScanObserver& observe) {
    ClosePort();
    opener_.Refresh();
    std::vector<std::unique_ptr<Candidate>> candidates;
    uint8_t p = LastPort;
    do {
        auto c = std::make_unique<Candidate>();
        c->report.number = p;
        c->report.device = opener_.PathOf(p);
        c->port = opener_.Open(p);
        if (!c->port) {
            // Why it did not open, as a single probe would say it.
            c->report = Probe(std::move(c->report));
        }
        candidates.push_back(std::move(c));
        ++p;  // wraps from 255 to 0
    } while (p != LastPort && !cancelled_);

    // The identification to every port that opened, then one shared deadline.
    uint8_t frame[8];
    const size_t length = EncodeFrame(kIdentify, {}, frame);
    for (auto& c : candidates) {
        if (!c->port) {
            continue;
        }
        uint8_t stale[64];
        while (c->port->Read(stale, sizeof stale, 0) > 0) {
        }
        Trace(TraceEvent::Sent, {frame, length});
        c->gone = !c->port->Write(frame, static_cast<int>(length));
    }
    const uint64_t deadline = clock_.NowMs() + kIdentifyTimeoutMs;
    // Decided once every port before the first that answered as a unit has ended.
    const auto decided = [&candidates] {
        for (const auto& c : candidates) {
            if (c->Waiting()) {
                return false;
            }
            if (c->AnsweredAsUnit()) {
                return true;
            }
        }
        return true;
    };
    const bool traced = static_cast<bool>(trace_);
    while (!decided() && !cancelled_) {
        const uint64_t now = clock_.NowMs();
        if (now >= deadline) {
            break;
        }
        bool arrived = false;
        Candidate* quiet = nullptr;
        for (auto& c : candidates) {
            if (!c->Waiting()) {
                continue;
            }
            uint8_t chunk[64];
            const int got = c->port->Read(chunk, sizeof chunk, 0);
            if (got < 0) {
                c->gone = true;
                continue;
            }
            arrived = arrived || got > 0;
            c->Take(chunk, got, traced);
            quiet = quiet == nullptr ? c.get() : quiet;
        }
        if (!arrived && quiet != nullptr) {
            // Nothing came: wait a little on one port before looking at all again.
            uint8_t chunk[64];
            const int wait = static_cast<int>(std::min<uint64_t>(deadline - now, kLookMs));
            const int got = quiet->port->Read(chunk, sizeof chunk, wait);
            quiet->gone = got < 0;
            quiet->Take(chunk, got, traced);
        }
    }

    // Judged in scan order, as one port after the other would have been.
    bool found = false;
    for (auto& c : candidates) {
        if (!c->port || found) {
            if (c->port) {
                c->port.reset();  // not waited for: a unit came first
                continue;
            }
            if (observe && !found) {
                observe(c->report);
            }
            continue;
        }
        const bool good = c->result == FrameParser::Result::Good;
        lastReply_ = good       ? ReplyOutcome::Intact
                     : c->gone  ? ReplyOutcome::Gone
                     : c->heard ? ReplyOutcome::Damaged
                                : ReplyOutcome::Silent;
        if (good) {
            ReplyStatus = c->parser.Status();
            ReplyLength = c->parser.Length();
            std::copy_n(c->store.begin(), ReplyLength, ReplyData.begin());
        }
        Trace(good ? TraceEvent::Received : TraceEvent::NoReply, c->wire);
        lastStep_ = !good ? (c->heard && !c->gone ? StepOutcome::Damaged : StepOutcome::Unanswered)
                    : ReplyStatus == kStatusRefused ? StepOutcome::Refused
                                                    : StepOutcome::Accepted;
        devicePath_ = c->report.device;
        c->report = JudgeIdentification(std::move(c->report));
        if (observe) {
            observe(c->report);
        }
        if (c->report.state == PortState::Unit) {
            PortHandle = std::move(c->port);
            LastPort = static_cast<uint8_t>(c->report.number);
            ErrorFlag = 0;
            found = true;
        } else {
            c->port.reset();  // given back with the settings it had
        }
    }
    if (!found) {
        devicePath_.clear();
    }
    return found;
}

}  // namespace kq
