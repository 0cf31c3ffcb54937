#pragma once
// The simulated unit's firmware: the image header that model 0x82 boots from, the
// module header that model 0x78 keeps at the start of each module block, and demo
// packages that put newer firmware of both kinds into a firmware folder.
//
// Image (model 0x82), 16 header bytes, then any content:
//   0..7   "KQSIMIMG"
//   8      software version it brings, major * 10 + minor
//   9..11  0
//   12..15 the whole image's length in bytes, little-endian
// After a restart the unit reports the version of the image committed last, when its
// header is whole; any other image leaves the version as it was.
//
// Module (model 0x78), 8 header bytes, then any content:
//   0..3   identity, most significant byte first: 0x4B510001 encoder, 0x4B510002 modulator
//   4      module version, major * 10 + minor
//   5..7   0
// The encoder lives in block 768 as the file; the modulator in block 769 behind its
// 4-byte length (the package's L flag), so its header starts at byte 4 of the block.

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace kq::sim {

constexpr size_t kImageHeaderSize = 16;
constexpr uint16_t kEncoderBlock = 768, kModulatorBlock = 769;
constexpr uint32_t kEncoderIdentity = 0x4B510001, kModulatorIdentity = 0x4B510002;
// The modules a unit of model 0x78 leaves the factory with.
constexpr uint8_t kFactoryModuleVersion = 10;

std::vector<uint8_t> MakeImage(uint8_t version, size_t length);
// The version an image brings, when its header is whole and its length right.
std::optional<uint8_t> ImageVersion(std::span<const uint8_t> image);

std::vector<uint8_t> MakeModule(uint32_t identity, uint8_t version, size_t length);

// Model 0x78's module blocks as they leave the factory.
void InstallFactoryModules(std::map<uint16_t, std::vector<uint8_t>>& blocks);

// Writes firmware for model (0x82: KQ350SD_<vv>_<md5>.bin in folder; 0x78: the
// package in folder/H<hardware>) with the given version. Returns the files written,
// or an empty list with the reason in error.
std::vector<std::filesystem::path> WriteDemoFirmware(const std::filesystem::path& folder,
                                                     uint8_t model, uint8_t version,
                                                     uint8_t hardware, size_t length,
                                                     std::string& error);

}  // namespace kq::sim
