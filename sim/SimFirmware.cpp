/*
 * Builds the simulated firmware: boot images for model 0x82, with a magic, a version and a
 * little-endian length in their header, and module files for model 0x78, with a big-endian
 * identity and a version in theirs, both padded with pseudo-random content. ImageVersion reads
 * back what MakeImage writes and rejects an image whose stored length differs from its size.
 * InstallFactoryModules seeds a new unit's encoder and modulator blocks, with the modulator behind
 * a 4-byte length. WriteDemoFirmware writes either one image named after its own digest or a
 * package folder: two modules, a firmware.cfg listing them with their digests, and an
 * extension.bin holding the digest of firmware.cfg.
 */
#include "SimFirmware.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <system_error>

#include "config/LocalFiles.h"
#include "firmware/Md5.h"

namespace kq::sim {
namespace {

namespace fs = std::filesystem;

constexpr char kImageMagic[8] = {'K', 'Q', 'S', 'I', 'M', 'I', 'M', 'G'};
constexpr size_t kModuleHeaderSize = 8;

// Content that is not all zeros, so a misplaced byte shows.
void Fill(std::vector<uint8_t>& bytes, size_t from, uint32_t seed) {
    // Each byte is bits 16..23 of one linear congruential step, so the content depends only on the
    // seed and the position. Two calls with the same seed and length give identical bytes, and so
    // identical file digests.
    uint32_t x = seed;
    for (size_t i = from; i < bytes.size(); ++i) {
        x = x * 1103515245u + 12345u;
        bytes[i] = static_cast<uint8_t>(x >> 16);
    }
}

// Puts the file's length in front as 4 bytes, little-endian. A 2048-byte module is stored as 00 08
// 00 00 followed by its 2052-4 bytes, which is the layout the package's L flag describes.
std::vector<uint8_t> Prefixed(const std::vector<uint8_t>& file) {
    const auto n = static_cast<uint32_t>(file.size());
    std::vector<uint8_t> stored = {static_cast<uint8_t>(n), static_cast<uint8_t>(n >> 8),
                                   static_cast<uint8_t>(n >> 16), static_cast<uint8_t>(n >> 24)};
    stored.insert(stored.end(), file.begin(), file.end());
    return stored;
}

}  // namespace

std::vector<uint8_t> MakeImage(uint8_t version, size_t length) {
    // A length below 16 is raised to the header size so the header always fits. Bytes 9..11 stay
    // zero from value-initialisation. The length stored is the size after raising: MakeImage(22,
    // 10) gives 16 bytes with 16 at bytes 12..15.
    std::vector<uint8_t> image(std::max(length, kImageHeaderSize));
    std::memcpy(image.data(), kImageMagic, sizeof kImageMagic);
    image[8] = version;
    const auto n = static_cast<uint32_t>(image.size());
    for (size_t i = 0; i < 4; ++i) {
        image[12 + i] = static_cast<uint8_t>(n >> (8 * i));
    }
    // Seeding by version makes images of different versions differ past the header.
    Fill(image, kImageHeaderSize, version);
    return image;
}

std::optional<uint8_t> ImageVersion(std::span<const uint8_t> image) {
    if (image.size() < kImageHeaderSize ||
        std::memcmp(image.data(), kImageMagic, sizeof kImageMagic) != 0) {
        return std::nullopt;
    }
    // Reassembles the little-endian length that MakeImage wrote at bytes 12..15.
    const uint32_t n = static_cast<uint32_t>(image[12]) | static_cast<uint32_t>(image[13]) << 8 |
                       static_cast<uint32_t>(image[14]) << 16 |
                       static_cast<uint32_t>(image[15]) << 24;
    if (n != image.size()) {
        return std::nullopt;  // cut short or run on: not an image to boot
    }
    return image[8];
}

// The identity goes most significant byte first: 0x4B510001 becomes 4B 51 00 01 at bytes 0..3.
// Lengths below 8 are raised to the header size.
std::vector<uint8_t> MakeModule(uint32_t identity, uint8_t version, size_t length) {
    std::vector<uint8_t> module(std::max(length, kModuleHeaderSize));
    for (size_t i = 0; i < 4; ++i) {
        module[i] = static_cast<uint8_t>(identity >> (24 - 8 * i));
    }
    module[4] = version;
    // The seed mixes identity and version, so the encoder and the modulator of one version still
    // differ in content.
    Fill(module, kModuleHeaderSize, identity ^ version);
    return module;
}

void InstallFactoryModules(std::map<uint16_t, std::vector<uint8_t>>& blocks) {
    // std::map::emplace leaves an existing entry alone, so a block that is already present keeps
    // its content.
    blocks.emplace(kEncoderBlock, MakeModule(kEncoderIdentity, kFactoryModuleVersion, 4096));
    blocks.emplace(kModulatorBlock,
                   Prefixed(MakeModule(kModulatorIdentity, kFactoryModuleVersion, 2048)));
}

std::vector<fs::path> WriteDemoFirmware(const fs::path& folder, uint8_t model, uint8_t version,
                                        uint8_t hardware, size_t length, std::string& error) {
    std::error_code ec;
    // Only model 0x82 gets a single image; every other model gets the module package.
    if (model == 0x82) {
        fs::create_directories(folder, ec);
        const fs::path temp = folder / "image.tmp";
        // The image goes under a temporary name first because its final name contains its own
        // digest, which is read from the file on disk.
        if (ec || !WriteFileAtomically(temp, MakeImage(version, length), error)) {
            // Keeps WriteFileAtomically's reason when it gave one; a create_directories failure
            // leaves error empty and gets the generic message.
            error = error.empty() ? "cannot create " + folder.string() : error;
            return {};
        }
        char name[64];
        // version % 100 keeps the name to two digits: version 21 gives KQ350SD_21_<digest>.bin,
        // and version 5 gives _05_.
        std::snprintf(name, sizeof name, "KQ350SD_%02u_%s.bin", version % 100u,
                      FileDigestHex(temp).c_str());
        fs::rename(temp, folder / name, ec);
        if (ec) {
            error = "cannot name " + (folder / name).string() + ": " + ec.message();
            return {};
        }
        return {folder / name};
    }
    // For hardware 3 the package goes into folder/H3.
    const fs::path hw = folder / ("H" + std::to_string(hardware));
    fs::create_directories(hw, ec);
    if (ec) {
        error = "cannot create " + hw.string() + ": " + ec.message();
        return {};
    }
    const fs::path encoder = hw / "encoder.bin", modulator = hw / "modulator.bin";
    // The modulator gets half the length, raised to 8 bytes by MakeModule when that is smaller.
    if (!WriteFileAtomically(encoder, MakeModule(kEncoderIdentity, version, length), error) ||
        !WriteFileAtomically(modulator, MakeModule(kModulatorIdentity, version, length / 2),
                             error)) {
        return {};
    }
    // Identity 4 bytes at 0 and version at 4; the modulator's lie 4 bytes further on.
    const std::string cfg =
        std::to_string(kEncoderBlock) + " 0 4 " + std::to_string(kEncoderIdentity) + " 4 " +
        std::to_string(version) + " - Encoder encoder.bin " + FileDigestHex(encoder) + "\r\n" +
        std::to_string(kModulatorBlock) + " 4 4 " + std::to_string(kModulatorIdentity) + " 8 " +
        std::to_string(version) + " L Modulator modulator.bin " + FileDigestHex(modulator) + "\r\n";
    const fs::path cfgFile = hw / "firmware.cfg", extension = hw / "extension.bin";
    // firmware.cfg can only be written after both modules, since each of its lines carries that
    // module's digest. The identities are written in decimal, so 0x4B510001 appears as 1263599617.
    if (!WriteFileAtomically(cfgFile, std::vector<uint8_t>(cfg.begin(), cfg.end()), error)) {
        return {};
    }
    // extension.bin holds the digest of firmware.cfg, so it must come last: any later change to
    // the cfg would make it stale.
    const std::string digest = FileDigestHex(cfgFile) + "\r\n";
    if (!WriteFileAtomically(extension, std::vector<uint8_t>(digest.begin(), digest.end()),
                             error)) {
        return {};
    }
    // The files come back in the order cfg, extension, encoder, modulator.
    return {cfgFile, extension, encoder, modulator};
}

}  // namespace kq::sim
