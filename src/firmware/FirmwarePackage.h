#pragma once
// The firmware folder on the PC: single images for model 0x82, module packages
// (firmware.cfg, extension.bin and module files) per hardware version for model 0x78.

#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "firmware/UpgradeReport.h"
#include "link/CXmit.h"

namespace kq {

constexpr std::string_view kImageLabel = "KQ350SD";
// Image block addresses are 24 bits wide.
constexpr uint64_t kMaxImageSize = uint64_t{1} << 24;
// A module file is held whole while it is digested, written and compared.
constexpr uint64_t kMaxModuleSize = uint64_t{1} << 24;
// The unit's own storage blocks (configuration, default configuration, IQ calibration
// table): never a module's.
constexpr std::array<int32_t, 3> kUnitDataBlocks = {590, 595, 600};
constexpr int kMaxModules = 5;
// The probe never asks for more of a stored module than this.
constexpr int kModuleHeaderSize = 512;

// What an image file's name says: label before the first "_", the version in the two
// characters after it, the digest in the 32 characters before the last four.
struct ImageName {
    std::string label;
    int version = 0;
    std::string digest;  // upper-cased
};
ImageName ParseImageName(std::string_view fileName);

struct FirmwareImage {
    int version = 0;             // 0: no usable image
    std::vector<uint8_t> bytes;  // read once: the bytes digested are the bytes sent
    std::filesystem::path file;
    // Why the newest image for the label is not used (digest, size, not readable);
    // empty when it is, or when the folder holds none.
    std::string problem;
};

// The folder of the module packages for a hardware version: firmwareFolder/H<version>.
std::filesystem::path HardwareFolderPath(const std::filesystem::path& firmwareFolder,
                                         uint8_t hardwareVersion);

// The newest image for label in folder, loaded whole and checked against the digest
// in its name (version 99 unchecked). Version 0 when there is none, or with problem
// set when its digest differs (after the "MD5 Error" box), when it is empty, larger
// than 16 MiB or cannot be read (after a beep and a status text saying so). A loaded image
// has set the progress bar to its length, position 0.
FirmwareImage FindFirmwareImage(const std::filesystem::path& folder, std::string_view label,
                                UpgradeReport& report);

struct ModuleEntry {
    int32_t ModuleId = 0;  // storage block; its low 16 bits are sent
    int32_t IdentityOffset = 0;
    uint8_t IdentityLength = 0;  // 0: no identity check
    int32_t IdentityValue = 0;
    int32_t VersionOffset = 0;
    uint8_t Version = 0;  // of the module file in the package
    bool LengthPrefix = false;
    std::string DisplayName;
    std::string FileName;  // relative to the hardware folder
    std::string Digest;    // upper-cased
    bool NeedsUpgrade = false;
    // What the probe found on the unit: the installed version byte, when the header
    // could be read.
    std::optional<uint8_t> InstalledVersion;
    // How the unit took the header read; NotSent when there was no probe.
    StepOutcome HeaderRead = StepOutcome::NotSent;
    // Why the entry is a package error (never written, not even when forced); empty
    // when it passed.
    std::string Problem;
    // The module file as digested, written and compared.
    std::vector<uint8_t> Content;
};

struct ModulePackage {
    int count = 0;
    std::array<ModuleEntry, kMaxModules> entries;
    bool errorSeen = false;  // the package failed a check ("Configuration Error")
    // Each failed check in words, naming the file or the module.
    std::vector<std::string> problems;
    // The unit stopped answering during the probe; the entries after it were not probed.
    bool unitLost = false;
};

// firmware.cfg's text: one module a line, ten blank-separated fields, up to the first
// empty line or the fifth module.
ModulePackage ParseModuleList(std::string_view text);
ModuleEntry ParseModuleLine(std::string_view line);

// How many bytes of the stored module the entry's checks need, or 0 when its offsets
// point before the start or beyond the 512-byte header block.
int HeaderBytesNeeded(const ModuleEntry& entry);

// Why a parsed entry cannot be used whatever its files hold: a digest field that is
// not 32 hexadecimal characters, a module id beyond 16 bits or naming one of the
// unit's own data blocks, a file name that is absolute or leaves the hardware folder,
// offsets the header block cannot hold. Empty when none of these.
std::string EntryFault(const ModuleEntry& entry);

enum class HeaderVerdict { Current, Outdated, Unreadable };
// Compares the stored module's header with the entry. A header shorter than the
// checks need is Unreadable.
HeaderVerdict JudgeModuleHeader(const ModuleEntry& entry, std::span<const uint8_t> header);

// Checks extension.bin against firmware.cfg, parses it, checks each entry and its
// module file and probes the unit for each module that passed. A header read that
// got no reply ends the probe (the unit is gone; nothing more is sent). Any package
// error ends with a beep and "Configuration Error" (row 2 in language) for 3000 ms,
// waiting.
ModulePackage ReadModulePackage(CXmit& link, const std::filesystem::path& firmwareCfg,
                                const std::filesystem::path& extensionBin, bool checksumBypass,
                                int language, UpgradeReport& report);

}  // namespace kq
