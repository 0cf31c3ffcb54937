// MD5 against RFC 1321's published suite and against a plain textbook implementation
// (constants computed from the sine, one byte at a time) on the padding and read-piece
// boundaries, fed whole and in uneven pieces, and through files.

#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "firmware/Md5.h"

namespace kq {
namespace {

using Bytes = std::vector<uint8_t>;

// One-shot digest: start, a single add, finish. The size is passed as uint32_t, so inputs stay
// below 4 GiB.
std::string Digest(const Bytes& bytes) {
    Md5Digest state;
    DigestStart(state);
    DigestAdd(state, bytes.data(), static_cast<uint32_t>(bytes.size()));
    return DigestHex(DigestFinish(state));
}

// The reference: RFC 1321 read literally.
std::string ReferenceMd5(const Bytes& message) {
    // The 64 additive constants are computed at run time as floor(|sin(i + 1)| * 2^32),
    // independent of the implementation under test.
    uint32_t k[64];
    for (int i = 0; i < 64; ++i) {
        k[i] = static_cast<uint32_t>(std::floor(std::fabs(std::sin(i + 1.0)) * 4294967296.0));
    }
    // Rotation amounts: the row is the round (i / 16) and the column is the step within it (i %
    // 4).
    static const int shifts[4][4] = {
        {7, 12, 17, 22}, {5, 9, 14, 20}, {4, 11, 16, 23}, {6, 10, 15, 21}};
    Bytes m = message;
    const uint64_t bits = static_cast<uint64_t>(message.size()) * 8;
    // Padding adds 0x80, then zeros until the length is 56 mod 64, then the 64-bit bit count low
    // byte first. For 55 bytes: 55 + 1 = 56, so no zeros and one 64-byte block. For 56 bytes: 57,
    // then zeros up to 120 and the count, giving two blocks.
    m.push_back(0x80);
    while (m.size() % 64 != 56) m.push_back(0);
    for (int i = 0; i < 8; ++i) m.push_back(static_cast<uint8_t>(bits >> (8 * i)));
    uint32_t h[4] = {0x67452301, 0xefcdab89, 0x98badcfe, 0x10325476};
    for (size_t block = 0; block < m.size(); block += 64) {
        uint32_t x[16];
        for (int i = 0; i < 16; ++i) {
            x[i] = 0;
            // Each 32-bit word is read little-endian: byte 3 goes in first and ends up in the top
            // bits.
            for (int b = 3; b >= 0; --b) x[i] = x[i] << 8 | m[block + 4 * i + b];
        }
        uint32_t a = h[0], b = h[1], c = h[2], d = h[3];
        for (int i = 0; i < 64; ++i) {
            uint32_t f;
            int g;
            // Each of the four rounds pairs its boolean function with its own order for picking
            // the message word g.
            if (i < 16) {
                f = (b & c) | (~b & d);
                g = i;
            } else if (i < 32) {
                f = (b & d) | (c & ~d);
                g = (5 * i + 1) % 16;
            } else if (i < 48) {
                f = b ^ c ^ d;
                g = (3 * i + 5) % 16;
            } else {
                f = c ^ (b | ~d);
                g = (7 * i) % 16;
            }
            const int s = shifts[i / 16][i % 4];
            const uint32_t sum = a + f + k[i] + x[g];
            a = d;
            d = c;
            c = b;
            // s is always between 4 and 23, so neither shift is by 0 or 32 and both are defined
            // for uint32_t.
            b = b + ((sum << s) | (sum >> (32 - s)));
        }
        h[0] += a;
        h[1] += b;
        h[2] += c;
        h[3] += d;
    }
    // Each state word is written low byte first in upper-case hex, 32 characters in all, the form
    // the suite's expected strings use.
    std::string hex;
    char cell[3];
    for (const uint32_t word : h) {
        for (int i = 0; i < 4; ++i) {
            std::snprintf(cell, sizeof cell, "%02X", (word >> (8 * i)) & 0xFF);
            hex += cell;
        }
    }
    return hex;
}

// Reproducible pseudo-random bytes: the same n and seed always give the same content.
Bytes Pattern(size_t n, uint32_t seed) {
    std::mt19937 random(seed);
    Bytes bytes(n);
    for (auto& b : bytes) b = static_cast<uint8_t>(random());
    return bytes;
}

TEST(Md5, MatchesRfc1321Suite) {
    const struct {
        const char* input;
        const char* digest;
    } suite[] = {
        {"", "D41D8CD98F00B204E9800998ECF8427E"},
        {"a", "0CC175B9C0F1B6A831C399E269772661"},
        {"abc", "900150983CD24FB0D6963F7D28E17F72"},
        {"message digest", "F96B697D7CB7938D525A2F31AAF161D0"},
        {"abcdefghijklmnopqrstuvwxyz", "C3FCD3D76192E4007DFB496CCA67E13B"},
        {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789",
         "D174AB98D277D9F5A5611C2C9F419D9F"},
        {"12345678901234567890123456789012345678901234567890"
         "123456789012345678901234567890",
         "57EDF4A22BE3C955AC49DA2E2107B67A"},
    };
    // Expected digests are upper case, so DigestHex has to give upper-case hex.
    for (const auto& c : suite) {
        const std::string text = c.input;
        EXPECT_EQ(Digest(Bytes(text.begin(), text.end())), c.digest) << '"' << text << '"';
    }
}

TEST(Md5, BoundaryLengthsWholeAndInPiecesMatchTheReference) {
    // 55, 56 and 57 cross the point where padding spills into a second block, and 63, 64 and 65
    // sit around one full block. 119, 120 and 128 do the same for two blocks, and 16384 and 16385
    // cover a larger size.
    for (const size_t n :
         {0u, 1u, 55u, 56u, 57u, 63u, 64u, 65u, 119u, 120u, 128u, 16384u, 16385u}) {
        const Bytes data = Pattern(n, static_cast<uint32_t>(n));
        const std::string reference = ReferenceMd5(data);
        EXPECT_EQ(Digest(data), reference) << n << " bytes whole";
        // Pieces of 1, 3, 63, 64 and 65 bytes cross the buffer in every way.
        for (const size_t piece : {1u, 3u, 63u, 64u, 65u}) {
            Md5Digest state;
            DigestStart(state);
            // The last piece is whatever remains. For 65 bytes by 64: one 64-byte add, then one of
            // 1.
            for (size_t at = 0; at < n; at += piece) {
                const size_t len = std::min(piece, n - at);
                DigestAdd(state, data.data() + at, static_cast<uint32_t>(len));
                // An empty add after every piece must leave the state unchanged.
                DigestAdd(state, data.data(), 0);
            }
            EXPECT_EQ(DigestHex(DigestFinish(state)), reference) << n << " bytes by " << piece;
        }
    }
}

TEST(Md5, FileDigestReadsWholeFilesAndGivesNothingForMissingOnes) {
    // The process id keeps concurrent runs out of each other's folder.
    const auto dir =
        std::filesystem::temp_directory_path() / ("kqmd5-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    // 3 * 16384 + 7 = 49159 bytes: several 16 KiB stretches and a short tail.
    for (const size_t n : {0u, 55u, 56u, 63u, 64u, 65u, 16383u, 16384u, 16385u, 3 * 16384u + 7}) {
        const Bytes data = Pattern(n, 99 + static_cast<uint32_t>(n));
        const auto file = dir / ("f" + std::to_string(n));
        std::ofstream(file, std::ios::binary)
            .write(reinterpret_cast<const char*>(data.data()), static_cast<std::streamsize>(n));
        EXPECT_EQ(FileDigestHex(file), ReferenceMd5(data)) << n << " bytes";
    }
    // A missing path and a folder both give the empty string, never a digest.
    EXPECT_EQ(FileDigestHex(dir / "missing"), "");
    EXPECT_EQ(FileDigestHex(dir), "") << "a folder has no content to digest";
    std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace kq
