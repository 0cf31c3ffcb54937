#pragma once
// The exchanges that move a configuration between the PC and the unit: reading it,
// writing it as the unit's current or default configuration, and the model-0x82
// default step with its logo upload. The settings page and kqctl both run these.
//
// Each flow runs as one sequence: requests run on past a refusal, as the unit has
// always seen them, but once a request goes unanswered the rest is not sent. Every
// flow reports each step, and what the unit holds afterwards where it can be read.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "config/ConfigCodec.h"
#include "config/DataBlockWrite.h"
#include "link/CXmit.h"
#include "link/FlowReport.h"

namespace kq {

// Storage blocks of models other than 0x82.
constexpr uint16_t kCurrentConfigBlock = 590;
constexpr uint16_t kDefaultConfigBlock = 595;

// Model 0x82: the logo's name on the unit, and the size of its pieces.
inline constexpr std::u16string_view kUnitLogoPath = u"/mnt/logo.dg1";
constexpr std::size_t kLogoChunkSize = 400;

enum class ConfigReadOutcome {
    Read,        // two reads in a row brought the same complete block
    Unanswered,  // the unit stopped answering
    Refused,     // the unit refused the read
    Damaged,     // replies came back damaged
    Incomplete,  // the block lacks fields of the model's layout
    Unsteady,    // four reads brought no two equal blocks in a row
};

struct ConfigReadResult {
    ConfigReadOutcome outcome = ConfigReadOutcome::Unanswered;
    std::vector<uint8_t> block;  // the unit's block when Read; empty otherwise
};

// Reads the unit's current configuration block: 0x70 on model 0x82; on other models
// block 590 is opened, 256 bytes are read and the block is closed (also when the read
// failed). A line can damage a reply so that its checksum still holds, so a block is
// taken only when it is complete and two reads in a row agree: up to six reads. A read
// that came back damaged or short is read again, but a second one in a row ends it.
ConfigReadResult ReadUnitConfigBlock(CXmit& link);

// Storage block number (590, 595 of models other than 0x82) read as ReadUnitConfigBlock
// reads the current configuration.
ConfigReadResult ReadStoredConfigBlock(CXmit& link, uint16_t number);

// "the unit did not answer" and the like, for the user; empty for Read.
std::string DescribeConfigRead(ConfigReadOutcome outcome);

// Writes block as the unit's current configuration: 0x50 on model 0x82 (repeated once
// after a damaged reply: the unit takes the block whole), block 590 on other models
// (WriteDataBlock: no commit after a write that did not take). blockOutcome tells the
// latter's end; on model 0x82 it is Committed when 0x50 was accepted, NotOpened
// otherwise.
struct CurrentWriteReport {
    FlowReport steps;
    BlockWriteOutcome blockOutcome = BlockWriteOutcome::NotOpened;
};
CurrentWriteReport WriteCurrentConfig(CXmit& link, std::span<const uint8_t> block);

// Models other than 0x82: writes block as the default (block 595, WriteDataBlock), then
// reads block 595 back (from its open again after a damaged reply, once) and compares
// it with block. A write the unit took that reads back otherwise is written once more.
struct Default78Report {
    FlowReport steps;
    BlockWriteOutcome write = BlockWriteOutcome::NotOpened;
    // Whether block 595 read back as written; std::nullopt when it was not read back.
    std::optional<bool> readsBack;
    bool Done() const { return write == BlockWriteOutcome::Committed && readsBack == true; }
};
Default78Report MakeDefault78(CXmit& link, std::span<const uint8_t> block);

// Whether a block read back holds written: a read brings a whole 256 bytes, and what
// follows the written block does not count.
bool BlockHolds(std::span<const uint8_t> read, std::span<const uint8_t> written);

// Models other than 0x82: block 595 as the unit reads it (open, read 256 bytes, close;
// from its open again after a damaged reply, once); std::nullopt when it could not be
// read. Each request is recorded in report.
std::optional<std::vector<uint8_t>> ReadDefaultBlock78(CXmit& link, FlowReport& report);

// The local file of a logo: logos/<logoName> under appFolder, only for a plain file
// name (no separator of either kind, no "..", not absolute, no drive letter), since
// the name comes from the unit or from a file. std::nullopt for any other name.
std::optional<std::filesystem::path> LocalLogoPath(const std::filesystem::path& appFolder,
                                                   std::u16string_view logoName);

enum class LogoOutcome {
    Sent,             // every chunk and the close accepted: the card holds the logo
    NoLogoChosen,     // the logo name is empty: nothing was sent
    UnitRefusedOpen,  // the unit refused to open its file: nothing was sent
    NameRefused,      // not a plain file name of the logos folder: nothing was sent
    LocalMissing,     // the local file is not a readable regular file: nothing was sent
    Empty,            // the local file holds nothing: nothing was sent
    WriteFailed,      // a chunk or the close was refused, or damaged twice: the file was
                      // left unclosed, so the card keeps its old logo
    NotTried,         // the default step ended before the logo (or the model has none)
    CardNotMounted,   // the card's mount was not accepted: nothing was written to /mnt
    UnitSilent,       // the unit stopped answering during the logo's transfer
    Unconfirmed,      // the reply to a close came back damaged and the logo did not go
                      // whole after it: the card may hold the new logo or the old one
};

// The largest logo the tool sends.
constexpr std::uintmax_t kMaxLogoSize = 16u << 20;

// Copies a local file to unitPath: open, chunks of 400 bytes, close. The local file is
// read first: without a name, without a readable non-empty regular file (or with one
// over kMaxLogoSize) the unit's file is never opened, and what it holds stays. The
// unit takes a file's new content at its close: after a chunk that was not accepted
// the close is not sent, so the file keeps its old content. A damaged reply starts
// the file again from its open, once; after a damaged reply to a close that is not
// followed by an accepted one, the file may hold either content (Unconfirmed).
LogoOutcome UploadLogo(CXmit& link, const std::optional<std::filesystem::path>& localPath,
                       std::u16string_view unitPath);

// How the unit took a restart request.
enum class RestartOutcome {
    NotSent,     // the sequence ended before it
    Taken,       // accepted: the unit restarts
    Refused,     // refused: the unit runs on as it was
    Unanswered,  // no reply
    MaybeTaken,  // a damaged reply: the unit may be restarting
};

struct DefaultStepReport {
    bool copied = false;  // the copy to default was accepted: the default is the current
    LogoOutcome logo = LogoOutcome::NotTried;
    RestartOutcome restart = RestartOutcome::NotSent;
    FlowReport steps;  // the shell lines, the logo's requests and the restart
};

// Model 0x82 makes its current configuration the default: copies the configuration
// file, mounts the card, uploads the logo named logoName from the logos folder,
// unmounts, syncs and restarts the unit.
// - A copy that was not accepted ends the step there: the default stays as it was,
//   and no logo goes to the card (the logo belongs to the default).
// - No logo is written when the mount was not accepted; the unmount then goes only
//   when the mount may have taken (a damaged reply).
// - A logo that cannot go is left out and the rest goes on; silence ends the step.
// - The copy and the sync are repeated once after a damaged reply (both may run
//   twice); the mount, the unmount and the restart are not.
DefaultStepReport MakeCurrentConfigDefault82(CXmit& link, const std::filesystem::path& appFolder,
                                             std::u16string_view logoName);

// "Logo not found in logos: kq.dg1", "no logo chosen" and the like, for the user;
// empty for a logo that went.
std::string DescribeLogoOutcome(LogoOutcome outcome, std::u16string_view logoName);

}  // namespace kq
