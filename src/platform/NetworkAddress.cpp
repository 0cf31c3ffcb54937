/*
 * Checks that a path starts with one of the two network schemes, splits it into host and port,
 * checks both and returns them; each error repeats the path and shows the expected form for the
 * scheme it used. HostAndPort turns a parsed address back into words for messages.
 */
#include "platform/NetworkAddress.h"

#include <charconv>

namespace kq {

std::optional<NetworkAddress> ParseNetworkAddress(std::string_view path, std::string& error) {
    NetworkAddress address;
    address.rfc2217 = path.starts_with(kRfc2217Scheme);
    const std::string_view scheme = address.rfc2217 ? kRfc2217Scheme : kRawSocketScheme;
    const std::string form = std::string(scheme) + "HOST:PORT";
    if (!path.starts_with(scheme)) {
        error =
            std::string(path) + " is not a network port: rfc2217://HOST:PORT or socket://HOST:PORT";
        return std::nullopt;
    }
    std::string_view rest = path.substr(scheme.size());
    if (!rest.empty() && rest.back() == '/') {
        rest.remove_suffix(1);  // rfc2217://host:2000/ as some tools print it
    }
    std::string_view host;
    std::string_view port;
    if (rest.starts_with('[')) {
        const size_t close = rest.find(']');
        if (close == std::string_view::npos) {
            error = std::string(path) + ": an IPv6 address needs its closing ']' (" + form + ")";
            return std::nullopt;
        }
        host = rest.substr(1, close - 1);
        rest.remove_prefix(close + 1);
        if (!rest.starts_with(':')) {
            error = std::string(path) + " needs a port: " + form;
            return std::nullopt;
        }
        port = rest.substr(1);
    } else {
        const size_t colon = rest.rfind(':');
        if (colon == std::string_view::npos) {
            error = std::string(path) + " needs a port: " + form;
            return std::nullopt;
        }
        host = rest.substr(0, colon);
        port = rest.substr(colon + 1);
        if (host.find(':') != std::string_view::npos) {
            error = std::string(path) + ": put an IPv6 address in brackets (" +
                    std::string(scheme) + "[::1]:PORT)";
            return std::nullopt;
        }
    }
    if (host.empty() || host.find_first_of("/ \t") != std::string_view::npos) {
        error = std::string(path) + " needs a host: " + form;
        return std::nullopt;
    }
    unsigned value = 0;
    // from_chars must use up the whole port, so "20x" and "+2000" fail, and a value too large for
    // unsigned fails as out of range; 0 and anything above 65535 are refused separately.
    const auto [end, problem] = std::from_chars(port.data(), port.data() + port.size(), value);
    if (port.empty() || problem != std::errc() || end != port.data() + port.size() || value == 0 ||
        value > 65535) {
        error = std::string(path) + ": the port must be a number from 1 to 65535 (" + form + ")";
        return std::nullopt;
    }
    address.host = std::string(host);
    address.port = static_cast<uint16_t>(value);
    return address;
}

std::string HostAndPort(const NetworkAddress& address) {
    return address.host + " port " + std::to_string(address.port);
}

}  // namespace kq
