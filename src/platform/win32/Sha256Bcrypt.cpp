/*
 * Computes the SHA-256 of a byte span with Windows CNG and returns it as 64 lowercase hex
 * characters, or an empty string if any CNG call fails. Provider and Hash release their handles on
 * every return path.
 */
#include <windows.h>
// After windows.h, which it needs.
#include <bcrypt.h>

#include <array>
#include <cstdio>

#include "platform/Sha256.h"

namespace kq {
namespace {

// The algorithm and hash handles, given back when done.
struct Provider {
    BCRYPT_ALG_HANDLE handle = nullptr;
    ~Provider() {
        if (handle) {
            BCryptCloseAlgorithmProvider(handle, 0);
        }
    }
};
struct Hash {
    BCRYPT_HASH_HANDLE handle = nullptr;
    ~Hash() {
        if (handle) {
            BCryptDestroyHash(handle);
        }
    }
};

// NTSTATUS values of zero or above count as success, and negative values as errors.
bool Ok(NTSTATUS status) {
    return status >= 0;
}

}  // namespace

std::string Sha256Hex(std::span<const uint8_t> bytes) {
    Provider provider;
    Hash hash;
    std::array<UCHAR, 32> digest{};
    if (!Ok(BCryptOpenAlgorithmProvider(&provider.handle, BCRYPT_SHA256_ALGORITHM, nullptr, 0)) ||
        !Ok(BCryptCreateHash(provider.handle, &hash.handle, nullptr, 0, nullptr, 0, 0))) {
        return {};
    }
    for (size_t done = 0; done < bytes.size();) {
        const size_t left = bytes.size() - done;
        // Data goes in pieces of at most 1 GiB so each length fits a ULONG. An empty span skips
        // the loop and still gives the hash of no bytes.
        const ULONG chunk = static_cast<ULONG>(left < (1u << 30) ? left : (1u << 30));
        if (!Ok(BCryptHashData(hash.handle, const_cast<PUCHAR>(bytes.data() + done), chunk, 0))) {
            return {};
        }
        done += chunk;
    }
    if (!Ok(BCryptFinishHash(hash.handle, digest.data(), static_cast<ULONG>(digest.size()), 0))) {
        return {};
    }
    std::string hex;
    char cell[3];
    for (const UCHAR byte : digest) {
        // Each byte becomes two hex digits plus a terminating null, which is why cell holds 3.
        std::snprintf(cell, sizeof cell, "%02x", byte);
        hex += cell;
    }
    return hex;
}

}  // namespace kq
