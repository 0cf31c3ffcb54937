/*
 * Builds the run's settings from files in the working folder and turns them into the list of ports
 * a scan tries. LoadAppSettings sets the folders, manufacturer mode, language and remote ports,
 * but never sets PortOption. When PortOption is present, ScanPlanFor gives it precedence over the
 * remote list.
 */
#include "app/AppSettings.h"

#include <array>
#include <fstream>
#include <iterator>
#include <string>

namespace kq {

int LanguageFromPrefLine(std::string_view firstLine) {
    static constexpr std::array<std::string_view, 6> kCodes = {"EN", "FR", "IT", "DE", "PO", "ES"};
    // substr(0, 2) of a shorter line yields the whole line, so "E" or an empty line matches no
    // code and falls back to 0 (EN); the match is case-sensitive, so "fr" falls back to 0 as well.
    const std::string_view code = firstLine.substr(0, 2);
    for (size_t i = 0; i < kCodes.size(); ++i) {
        if (code == kCodes[i]) {
            return static_cast<int>(i);
        }
    }
    return 0;
}

AppSettings LoadAppSettings(const std::filesystem::path& appFolder) {
    AppSettings s;
    s.AppFolder = appFolder;
    s.FirmwareFolder = appFolder / "firmware";
    // Only the marker's existence counts; an empty file switches the mode on too.
    s.ManufacturerMode = std::ifstream(s.FirmwareFolder / "manufacturer.txt").is_open() ? 1 : 0;
    std::ifstream pref(appFolder / "pref.txt");
    std::string line;
    if (pref && std::getline(pref, line)) {
        s.LanguageIndex = LanguageFromPrefLine(line);
    }
    if (std::ifstream remote(appFolder / kRemotePortsFile); remote) {
        const std::string text(std::istreambuf_iterator<char>(remote), {});
        s.RemotePorts = ParsePortList(text);
    }
    return s;
}

ScanPlan ScanPlanFor(const AppSettings& settings) {
    ScanPlan plan;
    // With a port option, the remote list is ignored. numbers says whether the option names a port
    // number: if so, onlyNumber holds it and paths stays empty; if not, onlyNumber is -1 and paths
    // holds only the option's path.
    if (settings.PortOption) {
        plan.numbers = settings.PortOption->number.has_value();
        plan.onlyNumber = settings.PortOption->number.value_or(-1);
        if (!plan.numbers) {
            plan.paths = {settings.PortOption->path};
        }
        return plan;
    }
    for (const ListedPort& port : settings.RemotePorts) {
        plan.paths.push_back(port.path);
    }
    return plan;
}

}  // namespace kq
