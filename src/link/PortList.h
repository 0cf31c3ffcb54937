#pragma once
// Ports named by people: the port option of kqctl and the window (a number or a path),
// and lists of ports in files, one a line with an optional name after it:
//
//   # transmitter sites
//   rfc2217://10.1.0.5:4001  Mont Pelat
//   socket://[fd00::7]:2000
//
// Blank lines and lines starting with # are skipped.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kq {

struct ListedPort {
    std::string path;  // a device path or a network port's address
    std::string name;  // what the line calls it; may be empty
};

// The ports of a list, in order.
std::vector<ListedPort> ParsePortList(std::string_view text);

struct PortChoice {
    std::optional<int> number;  // 0..255
    std::string path;           // set when no number
};

// "3" is a port number; "/dev/ttyUSB0", "COM3", "\\.\COM3", "rfc2217://host:4001" or
// "socket://host:2000" a path. std::nullopt with error for anything else.
std::optional<PortChoice> ParsePortChoice(std::string_view text, std::string& error);

}  // namespace kq
