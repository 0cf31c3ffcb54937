#pragma once
// The exchanges that move a configuration between the PC and the unit: reading it,
// writing it as the unit's current or default configuration, and the model-0x82
// default step with its logo upload. The settings page and kqctl both run these.
//
// Like the unit's own tool, a sequence sends every request whatever the one before
// returned: the read-back, or the next poll, shows the outcome. A request without a
// valid reply sets the link's ErrorFlag.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "config/ConfigCodec.h"
#include "link/CXmit.h"

namespace kq {

// Storage blocks of models other than 0x82.
constexpr uint16_t kCurrentConfigBlock = 590;
constexpr uint16_t kDefaultConfigBlock = 595;

// Model 0x82: the logo's name on the unit, and the size of its pieces.
inline constexpr std::u16string_view kUnitLogoPath = u"/mnt/logo.dg1";
constexpr std::size_t kLogoChunkSize = 400;

enum class ConfigTarget { Current, Default };

// Reads the unit's current configuration block: 0x70 on model 0x82; on other models
// block 590 is opened and 256 bytes are read, and the block stays open until
// DecodeUnitConfig closes it. std::nullopt when the read request failed.
std::optional<std::vector<uint8_t>> ReadUnitConfigBlock(CXmit& link);

// Decodes a block of the unit's model into rec (as DecodeConfigBlock) and, for a
// model-0x78 block, sends the close request of the block access, which the unit
// expects after every such decode, also of a block from a file.
DecodeOutcome DecodeUnitConfig(CXmit& link, std::span<const uint8_t> block, ConfigRecord& rec);

// Writes block as the unit's current configuration (0x50 on model 0x82; open, write,
// close and 0xB0 on block 590 otherwise) or, on models other than 0x82, as its
// default (the same on block 595). Model 0x82 makes its default with
// MakeCurrentConfigDefault82 instead; Default does nothing there.
void WriteUnitConfigBlock(CXmit& link, std::span<const uint8_t> block, ConfigTarget target);

// The local file of a logo: logos/<logoName> under appFolder, only for a plain file
// name (no separator of either kind, no "..", not absolute, no drive letter), since
// the name comes from the unit or from a file. std::nullopt for any other name.
std::optional<std::filesystem::path> LocalLogoPath(const std::filesystem::path& appFolder,
                                                   std::u16string_view logoName);

enum class LogoOutcome {
    Sent,             // every chunk accepted
    UnitRefusedOpen,  // the unit did not open its file: nothing was sent
    NameRefused,      // not a plain file name of the logos folder
    LocalMissing,     // the local file cannot be read
    Empty,            // the local file holds nothing: the unit's file was opened only
    WriteFailed,      // a chunk failed; the rest was not sent
};

// Copies a local file to unitPath: open, chunks of 400 bytes, close. With no local
// file (localPath null, or unreadable) the unit's file, already opened, is closed
// again. An empty file leaves it open, as the unit has always seen it.
LogoOutcome UploadLogo(CXmit& link, const std::optional<std::filesystem::path>& localPath,
                       std::u16string_view unitPath);

struct DefaultStepReport {
    LogoOutcome logo = LogoOutcome::Sent;
};

// Model 0x82 makes its current configuration the default: copies the configuration
// file, mounts the card, uploads the logo named logoName from the logos folder,
// unmounts, syncs and restarts the unit. Every step runs whatever the others returned.
DefaultStepReport MakeCurrentConfigDefault82(CXmit& link, const std::filesystem::path& appFolder,
                                             std::u16string_view logoName);

// "Logo not found: kq.dg1" and the like, for the user; empty for a logo that went.
std::string DescribeLogoOutcome(LogoOutcome outcome, std::u16string_view logoName);

}  // namespace kq
