#pragma once
// The serial link to the unit: one request frame out, one reply frame back.

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "link/Frame.h"
#include "link/PortReport.h"
#include "platform/Clock.h"
#include "platform/SerialPort.h"

namespace kq {

enum class TraceEvent { Sent, Received, NoReply };
// Sees every frame sent and every reply (or the lack of one), as bytes on the wire.
using TraceHook = std::function<void(TraceEvent, std::span<const uint8_t>)>;
// Sees what each port number tried by a scan showed.
using ScanObserver = std::function<void(const PortReport&)>;

// What every scan tries: the port numbers (all 256 from LastPort on, or only one, or
// none), then the paths in order: devices, or network ports a server offers.
struct ScanPlan {
    bool numbers = true;
    int onlyNumber = -1;  // 0..255: that number alone instead of all
    std::vector<std::string> paths;
    // What the user's list calls some of the paths ("site-a"), for the messages that
    // name them.
    std::map<std::string, std::string> names;
};

// How the last reply wait ended: an intact frame (accepted or refused), nothing at
// all, bytes that did not make an intact frame, or the port gone (unplugged adapter,
// closed peer).
enum class ReplyOutcome { Intact, Silent, Damaged, Gone };

// What became of one request: what a flow reports for each of its steps.
enum class StepOutcome {
    Accepted,
    Refused,     // an intact reply with the refused status
    Unanswered,  // no reply at all within the deadline, or the port went away
    Damaged,     // bytes came back, but no intact reply
    NotSent,     // the sequence had already lost the unit, or the request did not fit
    Differs,     // accepted, but read back the unit holds something else
};

// "refused by the unit" and the like, to follow the name of a step.
const char* DescribeStep(StepOutcome outcome);

// The largest request data the link packages, and the request buffer that holds its
// frame even when every byte after the start needs stuffing.
constexpr size_t kMaxRequestData = kLinkBufferSize;
constexpr size_t kRequestFrameSize = 1 + 2 * (1 + 2 + kMaxRequestData + 1);

// Bounds of what a network port's round trip adds to reply deadlines: the floor
// absorbs the network's jitter, the ceiling bounds the wait for a unit that is gone.
constexpr int kRoundTripFloorMs = 50;
constexpr int kRoundTripCeilingMs = 1500;

constexpr uint8_t kModel78 = 0x78;
constexpr uint8_t kModel82 = 0x82;

class CXmit {
  public:
    CXmit(PortOpener& opener, Clock& clock);
    virtual ~CXmit();
    CXmit(const CXmit&) = delete;
    CXmit& operator=(const CXmit&) = delete;

    // Identification results.
    uint8_t ModelCode = 0;
    uint8_t SoftwareVersion = 0;  // major * 10 + minor; 0 until a unit was identified
    uint8_t HardwareVersion = 0;  // 0 when the reply carried no fourth byte
    uint8_t LastPort = 0;         // where the next scan begins

    // The last accepted reply; read only after a successful exchange.
    uint8_t ReplyStatus = 0;
    std::array<uint8_t, kLinkBufferSize> ReplyData{};
    int32_t ReplyLength = 0;

    // Set when an exchange found no port or got no valid reply in time.
    int32_t ErrorFlag = 0;

    std::unique_ptr<SerialPort> PortHandle;

    // One exchange: false on a missing, damaged or refused reply. Only missing and
    // damaged replies set ErrorFlag. On a network port the reply deadline grows by
    // NetworkAllowanceMs; the bytes sent are the same. A request whose frame exceeds the request
    // buffer is not sent and leaves ErrorFlag as it was. Inside a sequence that has
    // already met silence nothing is sent: false at once, ErrorFlag set.
    bool Transact(int n, uint8_t command, const uint8_t* data, int timeoutMs);
    // What became of the last request.
    StepOutcome LastStep() const { return lastStep_; }
    // What every reply deadline grows by on the open port: 0 on a local line; on a
    // network port the round trip of the identification exchanges there (the
    // longest of the last few), kept between kRoundTripFloorMs and
    // kRoundTripCeilingMs, and the ceiling until one has been measured.
    int NetworkAllowanceMs() const;
    bool WriteFrame();
    bool ReadReply(int timeoutMs);

    // Tries the 256 port numbers from LastPort on, numbered as the opener sees the
    // devices at the start of the scan, then the plan's paths one after the other (a
    // unit found on a path leaves LastPort as it was); true leaves the unit's port
    // open. observe, when given, hears what each number or path tried showed.
    bool ScanPorts(const ScanObserver& observe = nullptr);
    // What later scans try; by default the 256 numbers alone.
    void SetScanPlan(ScanPlan plan) { plan_ = std::move(plan); }
    // Opens port number only and identifies the unit there, as the scan would; a
    // report of Unit leaves the port open and LastPort at number, anything else
    // leaves no port open.
    PortReport ConnectPort(uint8_t number);
    // As ConnectPort, for the device at path; LastPort stays as it was.
    PortReport ConnectPath(const std::string& path);
    // Identifies the unit on the open port: the software version, 0 on failure.
    // On success copies at most copySize bytes of the reply into copy.
    uint8_t Identify(uint8_t* copy = nullptr, size_t copySize = 0);
    void ClosePort() { PortHandle.reset(); }
    // The device of the open port (or of the last one opened): its path or name.
    const std::string& DevicePath() const { return devicePath_; }
    // What the scan plan calls that device; empty when it has no name.
    std::string DeviceName() const { return NameOf(devicePath_); }
    // Whether the last reply wait found the port gone rather than silent.
    bool PortGone() const { return lastReply_ == ReplyOutcome::Gone; }
    // The other processes that have the open port's device open too (they may take
    // the unit's replies); empty when none or the system does not tell.
    std::vector<PortHolder> OtherHolders() const { return opener_.Holders(devicePath_); }

    // Requests packaged from the command set.
    // Storage blocks (command 0xC0): open one for writing or reading (500 ms), close
    // the open one (5000 ms), append bytes to it, read its next bytes.
    bool OpenBlockForWriting(uint16_t number);
    bool OpenBlockForReading(uint16_t number);
    bool CloseBlock();
    bool WriteBlockData(uint16_t count, const uint8_t* bytes);
    // On success copies at most destSize bytes of the reply into dest; without dest the
    // reply is read from ReplyData.
    bool ReadBlockData(uint16_t count, uint8_t* dest = nullptr, size_t destSize = 0);
    // Lines over 255 characters and paths over 254 are refused without sending.
    bool SendShellLine(std::u16string_view line);
    bool OpenUnitFile(std::u16string_view path);
    bool WriteImageBlock(uint32_t address, const uint8_t* bytes, uint16_t count);

    // From any thread: every wait for a reply ends within a few milliseconds, and no
    // request is sent any more; for a program that is closing. A scan stops too, and a
    // network port's connection under way is given up.
    void CancelWaits() {
        cancelled_ = true;
        opener_.CancelOpens();
    }

    void SetTraceHook(TraceHook hook) { trace_ = std::move(hook); }
    ReplyOutcome LastReplyOutcome() const { return lastReply_; }

  private:
    friend class LinkSequence;
    // What the scan plan calls path; empty when it has no name.
    std::string NameOf(const std::string& path) const;
    void Drain();
    // Takes the round trip of an identification exchange on a network port.
    void MeasureRoundTrip(uint64_t sentAtMs);
    void Trace(TraceEvent event, std::span<const uint8_t> bytes) const;
    // Reads the identification reply into the results; false when the model is not ours.
    bool TakeIdentification();
    // Opens p and identifies; the port stays open only when the report says Unit.
    PortReport TryPort(uint8_t p);
    // The 256 numbers of a scan, all at once with one shared reply deadline.
    bool ScanNumbers(const ScanObserver& observe);
    // What the identification reply just read (lastReply_, ReplyData) says of the port;
    // Unit takes the identification results.
    PortReport JudgeIdentification(PortReport report);
    // Identifies on the port just opened for report, or tells why it did not open;
    // the port stays open only when the result says Unit.
    PortReport Probe(PortReport report);

    PortOpener& opener_;
    Clock& clock_;
    ScanPlan plan_;
    std::array<uint8_t, kRequestFrameSize> request_{};
    size_t requestLength_ = 0;
    // Where the packaging operations assemble a request's data: no allocation per block.
    std::array<uint8_t, kLinkBufferSize> package_{};
    TraceHook trace_;
    ReplyOutcome lastReply_ = ReplyOutcome::Silent;
    std::string devicePath_;
    StepOutcome lastStep_ = StepOutcome::NotSent;
    std::atomic<bool> cancelled_ = false;
    // The identification round trips last measured, and the device they were measured on.
    std::array<uint32_t, 8> roundTrips_{};
    size_t roundTripCount_ = 0;
    std::string measuredDevice_;
    int sequenceDepth_ = 0;
    bool sequenceLost_ = false;  // a request of the open sequence got no reply at all
};

// The requests of one flow (an apply, a default step, a table write, a transfer)
// belong together: once one of them gets no reply at all, the unit is taken as gone
// and the rest of the flow is not sent, each request failing at once instead of
// waiting out its deadline. A refused or damaged reply lets the flow run on.
// Sequences nest; the outermost one decides when the link is trusted again.
class LinkSequence {
  public:
    explicit LinkSequence(CXmit& link) : link_(link) { ++link_.sequenceDepth_; }
    ~LinkSequence() {
        if (--link_.sequenceDepth_ == 0) {
            link_.sequenceLost_ = false;
        }
    }
    LinkSequence(const LinkSequence&) = delete;
    LinkSequence& operator=(const LinkSequence&) = delete;

    // True once a request of the sequence went unanswered.
    bool Lost() const { return link_.sequenceLost_; }

  private:
    CXmit& link_;
};

// Stores the low 8 bits of each UTF-16 code unit of text, then 0x00. Returns the
// count stored including the 0x00, or 0 (nothing stored) when it does not fit.
size_t NarrowText(std::u16string_view text, std::span<uint8_t> out);

}  // namespace kq
