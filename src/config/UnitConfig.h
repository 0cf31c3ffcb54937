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
#include "link/CXmit.h"
#include "link/FlowReport.h"

namespace kq {

// Storage blocks of models other than 0x82.
constexpr uint16_t kCurrentConfigBlock = 590;
constexpr uint16_t kDefaultConfigBlock = 595;

// Model 0x82: the logo's name on the unit, and the size of its pieces.
inline constexpr std::u16string_view kUnitLogoPath = u"/mnt/logo.dg1";
constexpr std::size_t kLogoChunkSize = 400;

enum class ConfigTarget { Current, Default };

enum class ConfigReadOutcome {
    Read,        // two reads in a row brought the same complete block
    Unanswered,  // the unit stopped answering
    Refused,     // the unit refused the read
    Damaged,     // replies came back damaged
    Incomplete,  // the block lacks fields of the model's layout
    Unsteady,    // three reads brought no two equal blocks in a row
};

struct ConfigReadResult {
    ConfigReadOutcome outcome = ConfigReadOutcome::Unanswered;
    std::vector<uint8_t> block;  // the unit's block when Read; empty otherwise
};

// Reads the unit's current configuration block: 0x70 on model 0x82; on other models
// block 590 is opened, 256 bytes are read and the block is closed (also when the read
// failed). A line can damage a reply so that its checksum still holds, so a block is
// taken only when it is complete and two reads in a row agree; a third read settles a
// disagreement of the first two.
ConfigReadResult ReadUnitConfigBlock(CXmit& link);

// "the unit did not answer" and the like, for the user; empty for Read.
std::string DescribeConfigRead(ConfigReadOutcome outcome);

// Decodes a block of the unit's model into rec (as DecodeConfigBlock) and, for a
// model-0x78 block from a file, sends the close request of the block access, which
// the unit expects after every such decode. Blocks read by ReadUnitConfigBlock are
// closed already: decode those with DecodeConfigBlock.
DecodeOutcome DecodeUnitConfig(CXmit& link, std::span<const uint8_t> block, ConfigRecord& rec);

// Writes block as the unit's current configuration (0x50 on model 0x82; open, write,
// close and 0xB0 on block 590 otherwise) or, on models other than 0x82, as its
// default (the same on block 595). Model 0x82 makes its default with
// MakeCurrentConfigDefault82 instead; Default sends nothing there.
FlowReport WriteUnitConfigBlock(CXmit& link, std::span<const uint8_t> block, ConfigTarget target);

// Models other than 0x82: writes block as the default (block 595), then reads block
// 595 back and compares it with block: the last step says whether the unit keeps it.
FlowReport MakeDefault78(CXmit& link, std::span<const uint8_t> block);

// The local file of a logo: logos/<logoName> under appFolder, only for a plain file
// name (no separator of either kind, no "..", not absolute, no drive letter), since
// the name comes from the unit or from a file. std::nullopt for any other name.
std::optional<std::filesystem::path> LocalLogoPath(const std::filesystem::path& appFolder,
                                                   std::u16string_view logoName);

enum class LogoOutcome {
    Sent,             // every chunk accepted
    NoLogoChosen,     // the logo name is empty: nothing was sent
    UnitRefusedOpen,  // the unit did not open its file: nothing was sent
    NameRefused,      // not a plain file name of the logos folder: nothing was sent
    LocalMissing,     // the local file is not a readable regular file: nothing was sent
    Empty,            // the local file holds nothing: nothing was sent
    WriteFailed,      // a chunk failed; the rest was not sent
};

// The largest logo the tool sends.
constexpr std::uintmax_t kMaxLogoSize = 16u << 20;

// Copies a local file to unitPath: open, chunks of 400 bytes, close. The local file is
// read first: without a name, without a readable non-empty regular file (or with one
// over kMaxLogoSize) the unit's file is never opened, and what it holds stays.
LogoOutcome UploadLogo(CXmit& link, const std::optional<std::filesystem::path>& localPath,
                       std::u16string_view unitPath);

struct DefaultStepReport {
    LogoOutcome logo = LogoOutcome::Sent;
    FlowReport steps;  // the shell lines, the logo's requests and the restart
    // Every line accepted and the logo sent.
    bool Done() const { return logo == LogoOutcome::Sent && steps.AllAccepted(); }
};

// Model 0x82 makes its current configuration the default: copies the configuration
// file, mounts the card, uploads the logo named logoName from the logos folder,
// unmounts, syncs and restarts the unit. A logo that cannot go is left out and the
// rest goes on; a refusal lets the step run on, silence ends it.
DefaultStepReport MakeCurrentConfigDefault82(CXmit& link, const std::filesystem::path& appFolder,
                                             std::u16string_view logoName);

// "Logo not found in logos: kq.dg1", "no logo chosen" and the like, for the user;
// empty for a logo that went.
std::string DescribeLogoOutcome(LogoOutcome outcome, std::u16string_view logoName);

}  // namespace kq
