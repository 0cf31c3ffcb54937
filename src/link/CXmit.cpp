/*
 * Runs one request/reply exchange with the unit and builds the command set on top of it. Transact
 * encodes a frame into request_, drains stale input, writes the frame and waits for one reply
 * through ReadReply. It records how that went in lastReply_ and lastStep_; silence inside a
 * LinkSequence marks the sequence lost, so later requests fail without being sent. Identification
 * exchanges on a network port feed a window of round trips, and NetworkAllowanceMs adds the
 * longest of them to every deadline. Connecting opens a port, judges an identification exchange,
 * and closes the port unless the verdict is Unit.
 */
#include "link/CXmit.h"

#include <algorithm>
#include <cstdint>
#include <vector>

namespace kq {
namespace {

constexpr uint8_t kIdentify = 0x10;
constexpr int kIdentifyTimeoutMs = 500;
constexpr int kWriteChunk = 256;
constexpr int kReadChunk = 256;
constexpr size_t kTextBuffer = 256;
// The longest single read wait in ReadReply, so a cancel is noticed within about this many
// milliseconds.
constexpr uint64_t kWaitSliceMs = 20;

}  // namespace

CXmit::CXmit(PortOpener& opener, Clock& clock) : opener_(opener), clock_(clock) {}

CXmit::~CXmit() = default;

bool CXmit::Transact(int n, uint8_t command, const uint8_t* data, int timeoutMs) {
    // Reset first: every early return below then reports NotSent.
    lastStep_ = StepOutcome::NotSent;
    if (!PortHandle || sequenceLost_ || cancelled_) {
        ErrorFlag = 1;
        return false;
    }
    if (n < 0 || static_cast<size_t>(n) > kMaxRequestData || (n > 0 && data == nullptr)) {
        return false;  // beyond what the link packages: nothing sent
    }
    requestLength_ = EncodeFrame(command, {data, static_cast<size_t>(n)}, request_);
    if (requestLength_ == 0) {
        return false;  // too long for the request buffer: nothing sent
    }
    // Without the drain, bytes left over from an earlier exchange would reach the parser ahead of
    // this reply.
    Drain();
    // Taken before the write, so a measured round trip includes sending the frame.
    const uint64_t sentAt = clock_.NowMs();
    WriteFrame();
    // The deadline is the caller's timeout plus the allowance. For example, an identification on a
    // network port with nothing measured yet waits 500 + 1500 = 2000 ms.
    if (!ReadReply(timeoutMs + NetworkAllowanceMs())) {
        ErrorFlag = 1;
        // A port that went away answers no more than a silent unit.
        const bool silent = lastReply_ == ReplyOutcome::Silent || lastReply_ == ReplyOutcome::Gone;
        lastStep_ = silent ? StepOutcome::Unanswered : StepOutcome::Damaged;
        // Only silence counts against a sequence, and only while one is open; a damaged reply
        // leaves it usable. Once set, the flag stays until the outermost LinkSequence ends.
        sequenceLost_ = sequenceLost_ || (silent && sequenceDepth_ > 0);
        return false;
    }
    // Only identification exchanges are timed.
    if (command == kIdentify) {
        MeasureRoundTrip(sentAt);
    }
    // A refused reply still counts as intact, so ErrorFlag keeps whatever value it had.
    const bool accepted = ReplyStatus != kStatusRefused;
    lastStep_ = accepted ? StepOutcome::Accepted : StepOutcome::Refused;
    return accepted;
}

int CXmit::NetworkAllowanceMs() const {
    if (!PortHandle || !PortHandle->Networked()) {
        return 0;
    }
    // Nothing measured yet, or the measurements belong to another device: allow the full ceiling.
    if (roundTripCount_ == 0 || measuredDevice_ != devicePath_) {
        return kRoundTripCeilingMs;
    }
    // The longest of the window. For example, measurements of 30, 120 and 80 give 120; a lone 20
    // is raised to the 50 floor, and 3000 is cut to 1500. The min before the cast keeps the value
    // within int.
    const uint32_t longest = *std::max_element(
        roundTrips_.begin(), roundTrips_.begin() + static_cast<long>(roundTripCount_));
    return std::clamp(static_cast<int>(std::min<uint32_t>(longest, kRoundTripCeilingMs)),
                      kRoundTripFloorMs, kRoundTripCeilingMs);
}

void CXmit::MeasureRoundTrip(uint64_t sentAtMs) {
    if (!PortHandle || !PortHandle->Networked()) {
        return;
    }
    // Moving to another device starts the window afresh.
    if (measuredDevice_ != devicePath_) {
        measuredDevice_ = devicePath_;
        roundTripCount_ = 0;
    }
    // The oldest measurement makes room once the window is full.
    if (roundTripCount_ == roundTrips_.size()) {
        // With the 8 slots full, entries 1..7 shift down to 0..6 and the new one goes into slot 7.
        std::move(roundTrips_.begin() + 1, roundTrips_.end(), roundTrips_.begin());
        --roundTripCount_;
    }
    // Saturates at UINT32_MAX rather than wrapping when cast.
    const uint64_t took = clock_.NowMs() - sentAtMs;
    roundTrips_[roundTripCount_++] = static_cast<uint32_t>(std::min<uint64_t>(took, UINT32_MAX));
}

const char* DescribeStep(StepOutcome outcome) {
    switch (outcome) {
        case StepOutcome::Accepted:
            return "accepted";
        case StepOutcome::Refused:
            return "refused by the unit";
        case StepOutcome::Unanswered:
            return "not answered: the unit did not reply";
        case StepOutcome::Damaged:
            return "answered with a damaged reply";
        case StepOutcome::NotSent:
            return "not sent: the unit had stopped answering";
        case StepOutcome::Differs:
            return "the unit holds something else";
    }
    // Reached only for a value outside the enumerators.
    return "";
}

void CXmit::Drain() {
    uint8_t stale[kReadChunk];
    // Zero-timeout reads until nothing is waiting; a negative result (a gone port) also ends the
    // loop.
    while (PortHandle->Read(stale, kReadChunk, 0) > 0) {
    }
}

bool CXmit::WriteFrame() {
    if (!PortHandle) {
        return false;
    }
    Trace(TraceEvent::Sent, {request_.data(), requestLength_});
    for (size_t done = 0; done < requestLength_;) {
        // In pieces of at most 256 bytes: a 600-byte frame goes out as 256, 256 and 88.
        const int chunk = static_cast<int>(std::min<size_t>(kWriteChunk, requestLength_ - done));
        if (!PortHandle->Write(request_.data() + done, chunk)) {
            return false;  // the reply wait then runs out
        }
        done += static_cast<size_t>(chunk);
    }
    return true;
}

bool CXmit::ReadReply(int timeoutMs) {
    if (!PortHandle) {
        return false;
    }
    FrameParser parser(ReplyData, IsReplyHeader);
    std::vector<uint8_t> wire;  // what came in, kept only for a trace
    // A negative timeout counts as 0, so the loop ends at once and the wait reports silence.
    const uint64_t deadline = clock_.NowMs() + static_cast<uint64_t>(std::max(timeoutMs, 0));
    auto result = FrameParser::Result::More;
    bool heard = false;  // any byte at all, to tell a damaged reply from silence
    bool gone = false;
    uint8_t chunk[kReadChunk];
    // Ends on the deadline, a cancel, a gone port, or any parser result other than More.
    while (result == FrameParser::Result::More) {
        const uint64_t now = clock_.NowMs();
        if (now >= deadline) {
            break;
        }
        if (cancelled_) {
            break;
        }
        // In slices, so that a cancel is seen soon; the deadline is the same.
        const int got = PortHandle->Read(
            chunk, kReadChunk, static_cast<int>(std::min<uint64_t>(deadline - now, kWaitSliceMs)));
        if (got < 0) {
            gone = true;
            break;  // the port is gone; waiting longer cannot help
        }
        heard = heard || got > 0;
        int used = 0;
        // Bytes are fed one at a time and feeding stops at the parser's verdict, so `used` counts
        // only the bytes up to the end of the frame.
        while (used < got && result == FrameParser::Result::More) {
            result = parser.Feed(chunk[used++]);
        }
        if (trace_) {
            wire.insert(wire.end(), chunk, chunk + used);
        }
    }
    // Bytes read after the checksum are dropped, as the next exchange's drain would.
    const bool good = result == FrameParser::Result::Good;
    // Gone takes precedence over heard: a port that vanished after sending some bytes reports
    // Gone, not Damaged.
    lastReply_ = good    ? ReplyOutcome::Intact
                 : gone  ? ReplyOutcome::Gone
                 : heard ? ReplyOutcome::Damaged
                         : ReplyOutcome::Silent;
    if (good) {
        // Updated only for an intact frame; after a failure both keep the previous reply's values.
        ReplyStatus = parser.Status();
        ReplyLength = parser.Length();
    }
    Trace(good ? TraceEvent::Received : TraceEvent::NoReply, wire);
    return good;
}

void CXmit::Trace(TraceEvent event, std::span<const uint8_t> bytes) const {
    if (trace_) {
        trace_(event, bytes);
    }
}

bool CXmit::TakeIdentification() {
    auto byte = [this](int i) -> uint8_t {
        // Bytes past ReplyLength read as 0.
        return i < ReplyLength ? ReplyData[static_cast<size_t>(i)] : 0;
    };
    if (ReplyLength < 1 || (byte(0) != kModel78 && byte(0) != kModel82)) {
        return false;
    }
    // Byte 0 is the model, byte 1 the software version and byte 3 the hardware version. A two-byte
    // reply leaves HardwareVersion at 0, and a one-byte reply gives SoftwareVersion 0.
    ModelCode = byte(0);
    SoftwareVersion = byte(1);
    HardwareVersion = ReplyLength >= 4 ? byte(3) : 0;
    return true;
}

PortReport CXmit::ConnectPort(uint8_t number) {
    ClosePort();
    // The opener's view of the devices is refreshed so the number maps to a device present now.
    opener_.Refresh();
    const PortReport report = TryPort(number);
    if (report.state == PortState::Unit) {
        LastPort = number;
        ErrorFlag = 0;
    }
    return report;
}

std::string CXmit::NameOf(const std::string& path) const {
    const auto named = plan_.names.find(path);
    return named == plan_.names.end() ? std::string() : named->second;
}

PortReport CXmit::ConnectPath(const std::string& path) {
    ClosePort();
    PortReport report;
    // Number -1 marks a connection by path; LastPort is not touched.
    report.number = -1;
    report.device = path;
    report.name = NameOf(path);
    PortHandle = opener_.OpenPath(path);
    report = Probe(std::move(report));
    if (report.state == PortState::Unit) {
        ErrorFlag = 0;
    }
    return report;
}

PortReport CXmit::TryPort(uint8_t p) {
    PortReport report;
    report.number = p;
    report.device = opener_.PathOf(p);
    PortHandle = opener_.Open(p);
    return Probe(std::move(report));
}

PortReport CXmit::Probe(PortReport report) {
    if (!PortHandle) {
        report.open = opener_.LastOpenFailure();
        // When the caller had no device for the report, it takes the one the opener tried.
        if (report.device.empty()) {
            report.device = report.open.device;
        }
        switch (report.open.error) {
            case OpenError::Missing:
                report.state = PortState::Missing;
                break;
            case OpenError::Busy:
                report.state = PortState::Busy;
                report.holders = opener_.Holders(report.device);
                break;
            case OpenError::PermissionDenied:
                report.state = PortState::PermissionDenied;
                break;
            case OpenError::NotSerial:
                report.state = PortState::NotSerial;
                break;
            case OpenError::Failed:
                report.state = PortState::OpenFailed;
                break;
        }
        return report;
    }
    // Set before the exchange, so the allowance and the round-trip window are judged against this
    // device.
    devicePath_ = report.device;
    // The same deadline that Transact computes for the exchange below.
    report.waitMs = kIdentifyTimeoutMs + NetworkAllowanceMs();
    // Its return value is not needed: JudgeIdentification reads lastStep_ and lastReply_.
    Transact(0, kIdentify, nullptr, kIdentifyTimeoutMs);
    report = JudgeIdentification(std::move(report));
    if (report.state != PortState::Unit) {
        ClosePort();
    }
    return report;
}

PortReport CXmit::JudgeIdentification(PortReport report) {
    if (lastStep_ != StepOutcome::Accepted) {
        // Unanswered with the port gone becomes Gone; plain silence, and a request that was never
        // sent, become NoReply.
        report.state = lastStep_ == StepOutcome::Refused   ? PortState::Refused
                       : lastStep_ == StepOutcome::Damaged ? PortState::Damaged
                       : lastStep_ == StepOutcome::Unanswered && lastReply_ == ReplyOutcome::Gone
                           ? PortState::Gone
                           : PortState::NoReply;
        if (report.state == PortState::NoReply || report.state == PortState::Damaged) {
            report.holders = OtherHolders();  // someone else may be reading the replies
        }
    } else if (ReplyLength == 0) {
        // An empty accepted frame carries no model code: noise that happened to check.
        report.state = PortState::Damaged;
    } else if (!TakeIdentification()) {
        // Records byte 0, the model code the port did report.
        report.state = PortState::OtherModel;
        report.model = ReplyLength > 0 ? ReplyData[0] : 0;
    } else if (SoftwareVersion == 0) {
        // Reached when byte 1 is 0 or the reply held only the model byte.
        report.state = PortState::SoftwareZero;
    } else {
        report.state = PortState::Unit;
    }
    return report;
}

uint8_t CXmit::Identify(uint8_t* copy, size_t copySize) {
    // A failed exchange, a foreign model and a unit reporting version 0 all return the same 0.
    if (!Transact(0, kIdentify, nullptr, kIdentifyTimeoutMs) || !TakeIdentification()) {
        return 0;
    }
    if (copy != nullptr) {
        std::copy_n(ReplyData.begin(), std::min(copySize, static_cast<size_t>(ReplyLength)), copy);
    }
    return SoftwareVersion;
}

bool CXmit::OpenBlockForWriting(uint16_t number) {
    // Subcommand, then the block number low byte first: block 0x1234 goes as 00 34 12.
    const uint8_t data[3] = {0x00, static_cast<uint8_t>(number & 0xFF),
                             static_cast<uint8_t>(number >> 8)};
    return Transact(3, 0xC0, data, 500);
}

bool CXmit::OpenBlockForReading(uint16_t number) {
    const uint8_t data[3] = {0x01, static_cast<uint8_t>(number & 0xFF),
                             static_cast<uint8_t>(number >> 8)};
    return Transact(3, 0xC0, data, 500);
}

bool CXmit::CloseBlock() {
    const uint8_t data[1] = {0x02};
    return Transact(1, 0xC0, data, 5000);
}

bool CXmit::WriteBlockData(uint16_t count, const uint8_t* bytes) {
    lastStep_ = StepOutcome::NotSent;  // until the request goes out
    // One byte for the subcommand, so count can reach at most package_.size() - 1. The sum is
    // computed in unsigned int, so 65535 + 1 cannot wrap.
    const size_t n = count + 1u;
    if (n > package_.size()) {
        return false;  // could not fit the request buffer either: nothing sent
    }
    package_[0] = 0x04;
    std::copy_n(bytes, count, package_.begin() + 1);
    return Transact(static_cast<int>(n), 0xC0, package_.data(), 5000);
}

bool CXmit::ReadBlockData(uint16_t count, uint8_t* dest, size_t destSize) {
    // Subcommand 0x03, then the byte count low byte first.
    const uint8_t data[3] = {0x03, static_cast<uint8_t>(count & 0xFF),
                             static_cast<uint8_t>(count >> 8)};
    if (!Transact(3, 0xC0, data, 5000)) {
        return false;
    }
    if (dest != nullptr) {
        std::copy_n(ReplyData.begin(), std::min(destSize, static_cast<size_t>(ReplyLength)), dest);
    }
    return true;
}

bool CXmit::SendShellLine(std::u16string_view line) {
    lastStep_ = StepOutcome::NotSent;  // until the request goes out
    uint8_t buffer[kTextBuffer];
    // A line of 255 units takes exactly 256 bytes with its 0x00; 256 units gives 0 and nothing is
    // sent.
    const size_t n = NarrowText(line, buffer);
    return n != 0 && Transact(static_cast<int>(n), 0x80, buffer, 5000);
}

bool CXmit::OpenUnitFile(std::u16string_view path) {
    lastStep_ = StepOutcome::NotSent;  // until the request goes out
    uint8_t buffer[kTextBuffer];
    // The leading 0x00 leaves 255 bytes for the path and its terminator, so paths of at most 254
    // units fit.
    buffer[0] = 0x00;
    const size_t n = NarrowText(path, std::span(buffer).subspan(1));
    return n != 0 && Transact(static_cast<int>(n + 1), 0xA0, buffer, 200);
}

bool CXmit::WriteImageBlock(uint32_t address, const uint8_t* bytes, uint16_t count) {
    lastStep_ = StepOutcome::NotSent;  // until the request goes out
    const size_t n = count + 4u;
    if (n > package_.size()) {
        return false;  // could not fit the request buffer either: nothing sent
    }
    package_[0] = 0x01;
    // Only the low 24 bits of the address are sent, high byte first: 0x012345 goes as 01 23 45.
    package_[1] = static_cast<uint8_t>(address >> 16);
    package_[2] = static_cast<uint8_t>(address >> 8);
    package_[3] = static_cast<uint8_t>(address);
    std::copy_n(bytes, count, package_.begin() + 4);
    return Transact(static_cast<int>(n), 0xC0, package_.data(), 5000);
}

size_t NarrowText(std::u16string_view text, std::span<uint8_t> out) {
    // Needs room for the terminator: "ab" fits 3 bytes as 61 62 00 and returns 3, but does not fit
    // 2.
    if (text.size() + 1 > out.size()) {
        return 0;
    }
    size_t i = 0;
    for (const char16_t unit : text) {
        out[i++] = static_cast<uint8_t>(unit & 0xFF);
    }
    out[i++] = 0x00;
    return i;
}

}  // namespace kq
