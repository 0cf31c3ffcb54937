#pragma once
// What start-up fixes for the whole run: the folders every path is built from,
// manufacturer mode and the language.

#include <filesystem>
#include <optional>
#include <string_view>
#include <vector>

#include "link/CXmit.h"
#include "link/PortList.h"

namespace kq {

struct AppSettings {
    std::filesystem::path AppFolder;       // the working directory at start
    std::filesystem::path FirmwareFolder;  // AppFolder/firmware
    int ManufacturerMode = 0;              // 1 when FirmwareFolder/manufacturer.txt exists
    int LanguageIndex = 0;                 // 0 EN, 1 FR, 2 IT, 3 DE, 4 PO, 5 ES
    // Ports reached through serial device servers, from AppFolder/remote-ports.txt (one
    // a line, as ParsePortList reads them): every scan tries them after the local ports.
    std::vector<ListedPort> RemotePorts;
    // --port on the command line: that port alone is used.
    std::optional<PortChoice> PortOption;
};

// The name of the list of remote ports in the working folder.
inline constexpr const char* kRemotePortsFile = "remote-ports.txt";

// Reads the marker, the language choice and the remote ports under appFolder. Missing files are
// normal.
AppSettings LoadAppSettings(const std::filesystem::path& appFolder);

// What the window's scans try: the port option alone, or the local ports and then the
// remote ones.
ScanPlan ScanPlanFor(const AppSettings& settings);

// The language a first line of pref.txt selects: its first two characters, case-sensitive.
int LanguageFromPrefLine(std::string_view firstLine);

}  // namespace kq
