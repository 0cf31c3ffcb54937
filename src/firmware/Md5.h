#pragma once
// MD5 (RFC 1321), fed in pieces of any size. Firmware files are checked with it
// against the digests written in their names and in the package's lists.

#include <array>
#include <cstdint>
#include <filesystem>
#include <span>
#include <string>

namespace kq {

struct Md5Digest {
    uint32_t a = 0, b = 0, c = 0, d = 0;  // chaining words
    uint32_t bitsLow = 0, bitsHigh = 0;   // message length in bits, 64-bit
    std::array<uint8_t, 64> buffer{};     // bytes not yet transformed
};

using Md5Bytes = std::array<uint8_t, 16>;

void DigestStart(Md5Digest& state);
void DigestAdd(Md5Digest& state, const uint8_t* bytes, uint32_t length);
// Pads, transforms the last block or blocks and gives A, B, C, D least significant byte first.
Md5Bytes DigestFinish(Md5Digest& state);

// The 32-character upper-case hexadecimal form.
std::string DigestHex(const Md5Bytes& digest);

// The 32-character form of the digest of bytes.
std::string BytesDigestHex(std::span<const uint8_t> bytes);

// The digest of a whole file, read in 16384-byte pieces; empty when the file cannot
// be opened (a folder, pipe or device is not opened at all) or a read fails part-way,
// so it equals no stored digest. why, when given, then names the file and the reason.
std::string FileDigestHex(const std::filesystem::path& file, std::string* why = nullptr);

}  // namespace kq
