// Network port addresses as the platform layer reads them.

#include <gtest/gtest.h>

#include "platform/NetworkAddress.h"

namespace kq::test {
namespace {

// Refused cases must leave the address empty and put the says text in the error; accepted ones
// must report the scheme, host and port.
TEST(NetworkAddress, HostsPortsAndWhatIsWrong) {
    const struct {
        const char* path;
        bool rfc2217;
        const char* host;  // nullptr: refused, with error containing says
        int port;
        const char* says;
    } cases[] = {
        {"rfc2217://127.0.0.1:4001", true, "127.0.0.1", 4001, ""},
        {"socket://site-a.example:2000/", false, "site-a.example", 2000, ""},
        {"rfc2217://[::1]:65535", true, "::1", 65535, ""},
        {"socket://host", false, nullptr, 0, "socket://host needs a port: socket://HOST:PORT"},
        {"socket://:2000", false, nullptr, 0, "needs a host"},
        {"rfc2217://host:0", true, nullptr, 0, "from 1 to 65535"},
        {"rfc2217://host:65536", true, nullptr, 0, "from 1 to 65535"},
        {"rfc2217://host:20x", true, nullptr, 0, "from 1 to 65535"},
        {"rfc2217://::1:2000", true, nullptr, 0, "in brackets"},
        {"rfc2217://[::1:2000", true, nullptr, 0, "closing ']'"},
        {"telnet://host:23", false, nullptr, 0, "is not a network port"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        std::string error;
        // The result converts to bool and is read through ->, empty when the path is refused.
        const auto address = ParseNetworkAddress(c.path, error);
        EXPECT_EQ(IsNetworkPath(c.path), std::string(c.path).find("telnet") == std::string::npos);
        if (c.host == nullptr) {
            EXPECT_FALSE(address);
            EXPECT_NE(error.find(c.says), std::string::npos) << error;
            continue;
        }
        // ASSERT, not EXPECT, so the fields below are never read from an empty result.
        ASSERT_TRUE(address) << error;
        EXPECT_EQ(address->rfc2217, c.rfc2217);
        // An IPv6 host comes back without its brackets, and a trailing slash after the port is
        // accepted.
        EXPECT_EQ(address->host, c.host);
        EXPECT_EQ(address->port, c.port);
    }
}

}  // namespace
}  // namespace kq::test
