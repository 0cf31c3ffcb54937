/*
 * Parses port names that people type: lists of ports read from files, and the single port option.
 * ParsePortList walks the text line by line, trims blanks, skips blank and # lines, and splits
 * each remaining line at its first blank into a path and an optional name. ParsePortChoice takes
 * anything with a slash, a backslash or a leading COM as a path. Otherwise it requires a whole
 * decimal number from 0 to 255, and it fills error when neither fits.
 */
#include "link/PortList.h"

#include <charconv>

namespace kq {
namespace {

constexpr std::string_view kBlank = " \t\r";

std::string_view Trim(std::string_view text) {
    const size_t first = text.find_first_not_of(kBlank);
    if (first == std::string_view::npos) {
        return {};
    }
    // find_last_not_of cannot return npos here, because a non-blank character was already found.
    return text.substr(first, text.find_last_not_of(kBlank) - first + 1);
}

}  // namespace

std::vector<ListedPort> ParsePortList(std::string_view text) {
    std::vector<ListedPort> ports;
    while (!text.empty()) {
        const size_t end = text.find('\n');
        const std::string_view line = Trim(text.substr(0, end));
        // A last line without a newline gives npos, so the whole rest is the line and the text is
        // emptied to end the loop.
        text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
        if (line.empty() || line.front() == '#') {
            continue;
        }
        const size_t gap = line.find_first_of(kBlank);
        ListedPort port;
        port.path = std::string(line.substr(0, gap));
        if (gap != std::string_view::npos) {
            port.name = std::string(Trim(line.substr(gap)));
        }
        ports.push_back(std::move(port));
    }
    return ports;
}

std::optional<PortChoice> ParsePortChoice(std::string_view text, std::string& error) {
    PortChoice choice;
    // Anything naming a device or a network port rather than a number.
    if (text.find('/') != std::string_view::npos || text.find('\\') != std::string_view::npos ||
        text.starts_with("COM")) {
        choice.path = std::string(text);
        return choice;
    }
    int number = -1;
    const auto [end, problem] = std::from_chars(text.data(), text.data() + text.size(), number);
    // from_chars reads a leading minus, so "-1" parses and fails the range check. "3x" fails the
    // end check, and "256" parses but is above 255.
    if (text.empty() || problem != std::errc() || end != text.data() + text.size() || number < 0 ||
        number > 255) {
        error =
            "--port needs a port number from 0 to 255, a device path or a network port "
            "(rfc2217://HOST:PORT, socket://HOST:PORT), not \"" +
            std::string(text) + "\"";
        return std::nullopt;
    }
    choice.number = number;
    return choice;
}

}  // namespace kq
