// What a network port can put in the window's strip, said in each of the six
// languages: the texts come from the real connection and Telnet layers, run against
// loopback servers that refuse, keep silent, hang up or answer wrongly, and from the
// port states as the scan reports them for a remote port, named or not.

#include <gtest/gtest.h>

#include <set>
#include <string>

#include "LoopbackSockets.h"
#include "SaidInEveryLanguage.h"
#include "link/PortReport.h"
#include "platform/NetworkPorts.h"
#include "platform/Rfc2217.h"
#include "platform/TcpConnect.h"

namespace kq::test {
namespace {

// Telnet: IAC, the negotiation verbs, and the COM-PORT-OPTION's subnegotiation.
constexpr char kIac = '\xFF', kDo = '\xFD', kDont = '\xFE', kSb = '\xFA', kSe = '\xF0';
constexpr char kComPort = 44;

std::string ComPortReply(std::initializer_list<char> bytes) {
    std::string reply = {kIac, kSb, kComPort};
    reply.append(bytes);
    return reply + std::string{kIac, kSe};
}

std::string At(const char* scheme, uint16_t port) {
    return scheme + std::string("127.0.0.1:") + std::to_string(port);
}

// Why opening path failed, as the scan would report it.
std::string WhyNotOpened(const std::string& path) {
    OpenFailure failure;
    EXPECT_EQ(OpenNetworkPort(path, failure), nullptr) << path;
    return failure.detail;
}

// Why a connection, or its Telnet start, did not finish within a short deadline.
std::string Unanswered(uint16_t port, bool rfc2217) {
    std::string error;
    auto connection = ConnectTcp("127.0.0.1", port, 100, error);
    if (connection && rfc2217) {
        EXPECT_EQ(StartRfc2217(std::move(connection), At("rfc2217://", port), 100, error), nullptr);
    }
    return error;
}

TEST(NetworkPhrases, EveryNetworkPortFailureIsSaidInEveryLanguage) {
    const LoopbackListener full(true), silent(false);
    const ScriptedServer hangsUp("", true), saysWhy("Port already in use\r\n", true);
    const ScriptedServer refusesOption(std::string{kIac, kDont, kComPort}, false);
    const ScriptedServer agreesOnly(std::string{kIac, kDo, kComPort}, false);
    // 9600 baud, 7 data bits, even parity, one stop bit, no flow control.
    const ScriptedServer setsOtherValues(std::string{kIac, kDo, kComPort} +
                                             ComPortReply({101, 0, 0, '\x25', '\x80'}) +
                                             ComPortReply({102, 7}) + ComPortReply({103, 3}) +
                                             ComPortReply({104, 1}) + ComPortReply({105, 1}),
                                         false);

    std::set<std::string> said;
    said.insert(WhyNotOpened(At("socket://", FreeLoopbackPort())));
    said.insert(WhyNotOpened("socket://nowhere.invalid:2000"));
    said.insert(WhyNotOpened("socket://255.255.255.255:2000"));
    said.insert(WhyNotOpened(At("rfc2217://", hangsUp.Port())));
    said.insert(WhyNotOpened(At("rfc2217://", saysWhy.Port())));
    said.insert(WhyNotOpened(At("rfc2217://", refusesOption.Port())));
    said.insert(WhyNotOpened(At("rfc2217://", setsOtherValues.Port())));
    for (const char* wrong : {"socket://host", "socket://:2000", "rfc2217://host:0",
                              "rfc2217://::1:2000", "rfc2217://[::1:2000"}) {
        said.insert(WhyNotOpened(wrong));
    }
    said.insert(Unanswered(full.Port(), false));
    said.insert(Unanswered(silent.Port(), true));
    said.insert(Unanswered(agreesOnly.Port(), true));

    // The states of a remote port as the scan tells them, by its address and by its
    // name from the working folder's list.
    for (const std::string name : {"", "site-a"}) {
        const std::string path = "socket://10.0.0.5:4001";
        for (const PortState state : {PortState::Unit, PortState::OpenFailed, PortState::NoReply,
                                      PortState::Damaged, PortState::Refused, PortState::OtherModel,
                                      PortState::SoftwareZero, PortState::Gone}) {
            PortReport report;
            report.number = -1;
            report.device = path;
            report.name = name;
            report.state = state;
            report.model = 0x31;
            report.waitMs = 2000;
            report.open.detail = "nothing listens on 10.0.0.5 port 4001 (connection refused)";
            said.insert(DescribePort(report));
        }
        said.insert(DescribeDisappeared(path, name));
    }
    EXPECT_EQ(said.count(""), 0u);
    EXPECT_GT(said.size(), 25u) << "every open above failed in a way of its own";
    for (const std::string& english : said) {
        SCOPED_TRACE(english);
        // What the resolver or the socket said comes last, in the system's words.
        const bool system =
            english.starts_with("cannot find the host ") || english.starts_with("cannot reach ");
        ExpectSaidInEveryLanguage(english, system ? english.substr(english.rfind(": ") + 2) : "");
    }
}

}  // namespace
}  // namespace kq::test
