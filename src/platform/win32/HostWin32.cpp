/*
 * Gives the computer's DNS host name and the USERNAME environment value as UTF-8 strings, or
 * "unknown" when either cannot be read.
 */
#include <windows.h>

#include <array>

#include "platform/Host.h"

namespace kq {
namespace {

// Converts in two passes: the first call, given no buffer, returns the byte count, and the second
// fills a string of that size. If the count comes back as zero or less, the result is an empty
// string.
std::string Utf8(const wchar_t* text, DWORD length) {
    const int bytes = WideCharToMultiByte(CP_UTF8, 0, text, static_cast<int>(length), nullptr, 0,
                                          nullptr, nullptr);
    std::string out(static_cast<size_t>(bytes > 0 ? bytes : 0), '\0');
    if (bytes > 0) {
        WideCharToMultiByte(CP_UTF8, 0, text, static_cast<int>(length), out.data(), bytes, nullptr,
                            nullptr);
    }
    return out;
}

}  // namespace

std::string StationName() {
    std::array<wchar_t, 256> name{};
    DWORD length = static_cast<DWORD>(name.size());
    if (!GetComputerNameExW(ComputerNamePhysicalDnsHostname, name.data(), &length) || length == 0) {
        return "unknown";
    }
    return Utf8(name.data(), length);
}

std::string UserName() {
    std::array<wchar_t, 257> name{};
    const DWORD length =
        GetEnvironmentVariableW(L"USERNAME", name.data(), static_cast<DWORD>(name.size()));
    // When the buffer is too small, the call returns the size it needs, so a length of 257 or more
    // means the name did not fit.
    if (length == 0 || length >= name.size()) {
        return "unknown";
    }
    return Utf8(name.data(), length);
}

}  // namespace kq
