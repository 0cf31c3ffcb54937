/*
 * Returns the SHA-256 digest of a byte span as lowercase hexadecimal, using OpenSSL's one-shot
 * EVP_Digest, or an empty string when OpenSSL reports failure.
 */
#include <openssl/evp.h>

#include <array>
#include <cstdio>

#include "platform/Sha256.h"

namespace kq {

std::string Sha256Hex(std::span<const uint8_t> bytes) {
    std::array<unsigned char, EVP_MAX_MD_SIZE> digest{};
    unsigned int length = 0;
    if (EVP_Digest(bytes.data(), bytes.size(), digest.data(), &length, EVP_sha256(), nullptr) !=
        1) {
        return {};
    }
    std::string hex;
    // Two hex digits plus the terminator that snprintf writes.
    char cell[3];
    for (unsigned int i = 0; i < length; ++i) {
        std::snprintf(cell, sizeof cell, "%02x", digest[i]);
        hex += cell;
    }
    return hex;
}

}  // namespace kq
