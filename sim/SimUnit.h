#pragma once
// The unit's side of the protocol, for tests, demos and training without hardware.
// Feed it the bytes the tool writes; it answers with the bytes a unit would send
// and records every request it understood.

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <vector>

#include "UnitFileSystem.h"
#include "link/Frame.h"
#include "platform/Clock.h"

namespace kq::sim {

struct SimIdentity {
    uint8_t model = 0x82;
    uint8_t software = 21;  // major * 10 + minor
    uint8_t hardware = 3;
    uint8_t status = 0;           // byte 2 of the identification reply
    bool reportsHardware = true;  // false: a three-byte reply without the hardware byte
};

// Misbehaviour on request, to test how the tool copes.
struct SimFaults {
    bool silent = false;         // answer nothing
    bool refuseAll = false;      // refuse every request
    std::set<uint8_t> refused;   // refuse these command codes
    bool badChecksum = false;    // damage the checksum of every reply
    std::vector<uint8_t> noise;  // bytes sent before every reply
    int answerLimit = -1;        // stop answering after this many requests (-1: never)
    bool paced = false;          // deliver replies at the real 115200-baud rate
    int replyDelayMs = 0;        // kqsim: send each reply this long after its request
    // Storage blocks whose writes are accepted but not kept, like write-protected flash.
    std::set<uint16_t> readOnlyBlocks;
    // Storage-block reads answer with this many zero bytes after the bytes asked for.
    int extraReadBytes = 0;
    // Data writes (0xC0 sub-command 4 to a storage block, 0xA0 sub-command 4 to a file),
    // counted from 1 over the unit's life, that are refused: what was written before
    // stays, and the block or file stays open.
    std::set<int> refusedWrites;
    // Command codes acknowledged but not done: 0x50 keeps the old configuration, 0x80
    // runs no line, 0xB0 commits nothing, 0x20 and 0xD0 do not restart.
    std::set<uint8_t> ignored;
    // Shell lines refused by their first word ("mount", "sync").
    std::set<std::string> refusedShell;
    // Replies, counted from 1 over the requests answered, whose checksum is damaged.
    std::set<int> damagedReplies;
    // Requests, counted from 1 over every request received, that are refused, or
    // acknowledged but not done.
    std::set<int> refusedRequests;
    std::set<int> ignoredRequests;
};

struct SimRequest {
    uint8_t command = 0;
    std::vector<uint8_t> data;
    bool operator==(const SimRequest&) const = default;
};

// Where each model keeps its configuration: the 0x82 block, or storage block 590.
constexpr uint16_t kConfigBlockNumber = 590;
// Model 0x78 keeps its default configuration in storage block 595.
constexpr uint16_t kDefaultBlockNumber = 595;
// Model 0x78 keeps its IQ calibration table in storage block 600.
constexpr uint16_t kIqBlockNumber = 600;
// Blocks 590, 595 and 600 take a write for good only at the 0xB0 that follows it.
bool NeedsCommit(uint16_t number);

class SimUnit {
  public:
    // Starts with the factory configuration of identity.model (and, on model 0x78, the
    // factory IQ calibration table).
    explicit SimUnit(SimIdentity identity = {});
    SimUnit(const SimUnit&) = delete;
    SimUnit& operator=(const SimUnit&) = delete;

    // The configuration block as the unit holds it now.
    std::vector<uint8_t> Configuration() const;
    void SetConfiguration(std::vector<uint8_t> block);
    // The configuration the unit falls back to; empty until one has been made.
    std::vector<uint8_t> DefaultConfiguration() const;
    // A change made on the unit's front panel: the configuration changes and the
    // status byte asks the tool to read it again.
    void FrontPanelChange(std::vector<uint8_t> block);

    // Called whenever something the unit keeps across power cycles has changed.
    std::function<void()> onStoredChange;
    // Called with a line for the log when something happens inside the unit: a
    // restart, a file written, a shell line that failed.
    std::function<void(const std::string&)> onEvent;

    // A restart (0x20, 0xD0) is answered, then the unit is silent for restartSilenceMs
    // while it boots. Without a clock the unit boots at once.
    Clock* clock = nullptr;
    int restartSilenceMs = 1500;
    bool Booting() const;

    // Bytes from the line in, bytes for the line out (empty when the unit stays silent).
    std::vector<uint8_t> Receive(std::span<const uint8_t> bytes);

    const std::vector<SimRequest>& Requests() const { return requests_; }
    const std::vector<uint8_t>& RawReceived() const { return raw_; }
    void ClearRecords();

    // Called for every request understood, with whether it was accepted; kqsim logs with it.
    std::function<void(const SimRequest&, std::optional<bool> accepted)> observer;

    SimIdentity identity;
    SimFaults faults;

    // Model 0x82: the configuration block, shell, file system and image loader.
    std::vector<uint8_t> configBlock;
    std::vector<std::string> shellLines;  // every line received, run or not
    UnitFileSystem fileSystem{configBlock};
    std::vector<uint8_t> committedImage;
    // The version of the image the unit last booted from (see SimFirmware.h); set by a
    // restart after a commit, and what --state remembers.
    std::optional<uint8_t> installedImage;
    int restarts = 0;

    // Model 0x78: numbered storage blocks, as reads see them. A block that needs a
    // commit (NeedsCommit) and was written and closed without the 0xB0 after it is
    // held only as an uncommitted copy: a restart brings back what it held before.
    std::map<uint16_t, std::vector<uint8_t>> blocks;
    int blockCommits = 0;  // 0xB0 requests
    bool Uncommitted(uint16_t number) const { return uncommitted_.count(number) != 0; }
    // The blocks as they survive a restart: each uncommitted one as it was before.
    std::map<uint16_t, std::vector<uint8_t>> CommittedBlocks() const;
    // Power off and on: open files and blocks are dropped, uncommitted blocks lost.
    void PowerCycle();

  private:
    struct Reply {
        bool accepted = true;
        std::vector<uint8_t> data;
    };
    static Reply Refuse() { return {false, {}}; }

    std::optional<Reply> Dispatch(const SimRequest& request);
    void Event(const std::string& text) const;
    Reply Identify();
    Reply Shell(std::span<const uint8_t> data);
    Reply Restart();
    Reply Commit();
    // True when this data write is one of faults.refusedWrites.
    bool RefuseThisWrite();
    Reply FileCommand(std::span<const uint8_t> data);
    Reply StorageBlock(std::span<const uint8_t> data);
    Reply ImageLoader(std::span<const uint8_t> data);
    std::vector<uint8_t> Frame(const Reply& reply) const;

    std::vector<uint8_t> store_;
    FrameParser parser_;
    std::vector<SimRequest> requests_;
    std::vector<uint8_t> raw_;
    int answered_ = 0;
    int dataWrites_ = 0;
    // Uncommitted blocks, with what they held before (nothing when they did not exist).
    std::map<uint16_t, std::optional<std::vector<uint8_t>>> uncommitted_;

    // Open storage block or file, and the image being loaded.
    enum class Access { None, Reading, Writing };
    Access access_ = Access::None;
    uint16_t openBlock_ = 0;
    size_t readPos_ = 0;
    std::vector<uint8_t> writeBuffer_;
    std::vector<uint8_t> image_;
    uint64_t bootedAt_ = 0;  // clock time when the last restart ends
    bool loadingImage_ = false;
    bool imagePending_ = false;  // committed since the last restart
};

}  // namespace kq::sim
