// Ports as people name them: the port option and lists of remote ports in files.

#include <gtest/gtest.h>

#include "link/PortList.h"

namespace kq::test {
namespace {

TEST(PortList, OnePortALineWithAnOptionalNameCommentsAndBlanksSkipped) {
    // Lines may end in CRLF or LF and the last needs no newline; a line whose first non-blank
    // character is '#', or one of only spaces and tabs, yields no port.
    const auto ports = ParsePortList(
        "# transmitter sites\r\n"
        "rfc2217://10.1.0.5:4001   Mont Pelat \r\n"
        "\n"
        "   \t\n"
        "\tsocket://[fd00::7]:2000\n"
        "/dev/ttyUSB0 bench unit\n"
        "  # a comment after blanks\n"
        "COM4");
    ASSERT_EQ(ports.size(), 4u);
    // The first field is the path and the rest, with surrounding blanks trimmed, is the name; a
    // path alone gets the name "".
    EXPECT_EQ(ports[0].path, "rfc2217://10.1.0.5:4001");
    EXPECT_EQ(ports[0].name, "Mont Pelat");
    EXPECT_EQ(ports[1].path, "socket://[fd00::7]:2000");
    EXPECT_EQ(ports[1].name, "");
    EXPECT_EQ(ports[2].name, "bench unit");
    EXPECT_EQ(ports[3].path, "COM4");
    // Empty input gives an empty list.
    EXPECT_TRUE(ParsePortList("").empty());
}

TEST(PortChoice, NumbersPathsAndNetworkPorts) {
    const struct {
        const char* text;
        int number;        // -1: a path
        const char* path;  // nullptr: refused
    } cases[] = {
        {"0", 0, ""},
        {"255", 255, ""},
        {"/dev/ttyUSB0", -1, "/dev/ttyUSB0"},
        {"COM3", -1, "COM3"},
        {"\\\\.\\COM12", -1, "\\\\.\\COM12"},
        {"rfc2217://host:4001", -1, "rfc2217://host:4001"},
        {"socket://10.0.0.2:2000", -1, "socket://10.0.0.2:2000"},
        {"256", -1, nullptr},
        {"-1", -1, nullptr},
        {"3x", -1, nullptr},
        {"", -1, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        std::string error;
        const auto choice = ParsePortChoice(c.text, error);
        if (c.path == nullptr) {
            EXPECT_FALSE(choice);
            EXPECT_NE(error.find("rfc2217://HOST:PORT"), std::string::npos) << error;
            continue;
        }
        ASSERT_TRUE(choice) << error;
        EXPECT_EQ(choice->number.value_or(-1), c.number);
        EXPECT_EQ(choice->path, c.path);
    }
}

}  // namespace
}  // namespace kq::test
