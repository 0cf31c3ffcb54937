#pragma once
// The addresses of serial lines behind a device server: rfc2217://HOST:PORT (Telnet
// with the COM-PORT-OPTION, the line set by us) and socket://HOST:PORT (raw TCP, the
// line already set on the server). HOST may be a name, an IPv4 address or an IPv6
// address in brackets.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace kq {

inline constexpr std::string_view kRfc2217Scheme = "rfc2217://";
inline constexpr std::string_view kRawSocketScheme = "socket://";

// Whether path names a network port rather than a local device.
inline bool IsNetworkPath(std::string_view path) {
    return path.starts_with(kRfc2217Scheme) || path.starts_with(kRawSocketScheme);
}

struct NetworkAddress {
    bool rfc2217 = false;  // false: raw TCP
    std::string host;      // without the brackets of an IPv6 address
    uint16_t port = 0;
};

// Parses a network port's path; std::nullopt with error saying what is wrong
// ("socket://host needs a port: socket://HOST:PORT").
std::optional<NetworkAddress> ParseNetworkAddress(std::string_view path, std::string& error);

// "127.0.0.1 port 2000", for messages.
std::string HostAndPort(const NetworkAddress& address);

}  // namespace kq
