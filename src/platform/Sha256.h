#pragma once
// SHA-256 of bytes, as sha256sum prints it: 64 lower-case hexadecimal characters. The
// records of the production line name what a unit holds by these digests.

#include <cstdint>
#include <span>
#include <string>

namespace kq {

// Empty only when the system's implementation failed.
std::string Sha256Hex(std::span<const uint8_t> bytes);

}  // namespace kq
