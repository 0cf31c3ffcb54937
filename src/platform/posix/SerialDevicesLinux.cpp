// Serial devices from sysfs, as the kernel describes them under /sys/class/tty.

#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <system_error>
#include <tuple>

#include "platform/SerialDevices.h"

namespace kq {
namespace {

namespace fs = std::filesystem;

// The first line of a sysfs attribute; empty when it is missing or unreadable.
std::string Attribute(const fs::path& file) {
    std::ifstream in(file);
    std::string line;
    std::getline(in, line);
    while (!line.empty() && std::isspace(static_cast<unsigned char>(line.back()))) {
        line.pop_back();
    }
    return line;
}

// The names the kernel writes its console to; these are never probed.
std::set<std::string> ActiveConsoles(const fs::path& classTty) {
    std::set<std::string> names;
    std::istringstream words(Attribute(classTty / "console" / "active"));
    for (std::string name; words >> name;) {
        names.insert(name);
    }
    return names;
}

// An 8250-family node (ttyS<n>) whose UART type is 0: the kernel registered the number
// but found no UART behind it.
bool IsPhantomUart(const std::string& name, const fs::path& entry) {
    if (name.size() <= 4 || name.compare(0, 4, "ttyS") != 0 ||
        !std::all_of(name.begin() + 4, name.end(),
                     [](char c) { return std::isdigit(static_cast<unsigned char>(c)); })) {
        return false;
    }
    return Attribute(entry / "type") == "0";
}

// The driver of the hardware behind device. Since Linux 6.5 a serial_core device hangs
// under "port" and "ctrl" devices of the serial-base bus; their drivers say nothing, so
// the first ancestor outside that bus names the driver. Empty when none is bound.
std::string HardwareDriver(const fs::path& device, const fs::path& sysRoot) {
    for (fs::path dir = device; !dir.empty() && dir != sysRoot && dir != dir.root_path();
         dir = dir.parent_path()) {
        std::error_code unbound;
        const fs::path driver = fs::canonical(dir / "driver", unbound);
        if (unbound) {
            return {};
        }
        if (driver.parent_path().parent_path().filename() != "serial-base") {
            return driver.filename().string();
        }
    }
    return {};
}

// Fills the USB identity from the nearest ancestor of the device that has USB ids; a
// device with none stays without.
void TakeUsbIdentity(const fs::path& device, const fs::path& sysRoot, SerialDevice& out) {
    for (fs::path dir = device; !dir.empty() && dir != sysRoot && dir != dir.root_path();
         dir = dir.parent_path()) {
        if (std::error_code error; fs::exists(dir / "idVendor", error)) {
            out.vendorId = Attribute(dir / "idVendor");
            out.productId = Attribute(dir / "idProduct");
            out.manufacturer = Attribute(dir / "manufacturer");
            out.product = Attribute(dir / "product");
            out.serial = Attribute(dir / "serial");
            return;
        }
    }
}

// Sort key: group (ttyUSB, ttyACM, other USB, the rest), then the name's letters, then
// its number as a number.
std::tuple<int, std::string, long> OrderKey(const SerialDevice& d) {
    const int group = d.name.rfind("ttyUSB", 0) == 0   ? 0
                      : d.name.rfind("ttyACM", 0) == 0 ? 1
                      : d.IsUsb()                      ? 2
                                                       : 3;
    size_t digits = d.name.size();
    while (digits > 0 && std::isdigit(static_cast<unsigned char>(d.name[digits - 1]))) {
        --digits;
    }
    long number = -1;  // a name without a number sorts before the same name with one
    std::from_chars(d.name.data() + digits, d.name.data() + d.name.size(), number);
    return {group, d.name.substr(0, digits), number};
}

}  // namespace

std::vector<SerialDevice> ListSerialDevices(const SystemRoots& roots) {
    std::vector<SerialDevice> devices;
    const fs::path classTty = fs::path(roots.sys) / "class" / "tty";
    std::error_code error;
    const fs::path sysRoot = fs::weakly_canonical(roots.sys, error);
    const std::set<std::string> consoles = ActiveConsoles(classTty);
    for (fs::directory_iterator it(classTty, error), end; !error && it != end;
         it.increment(error)) {
        const fs::directory_entry& entry = *it;
        const std::string name = entry.path().filename().string();
        // Virtual terminals, ptys and the console alias have no driver behind them.
        std::error_code missing;
        const fs::path hardware = fs::canonical(entry.path() / "device", missing);
        const std::string driver = missing ? std::string() : HardwareDriver(hardware, sysRoot);
        if (driver.empty() || consoles.count(name) || IsPhantomUart(name, entry.path())) {
            continue;
        }
        SerialDevice device;
        device.name = name;
        device.path = (fs::path(roots.dev) / name).string();
        device.driver = driver;
        TakeUsbIdentity(hardware, sysRoot, device);
        devices.push_back(std::move(device));
    }
    std::sort(devices.begin(), devices.end(), [](const SerialDevice& a, const SerialDevice& b) {
        return OrderKey(a) < OrderKey(b);
    });
    return devices;
}

bool SameDevice(const std::string& a, const std::string& b) {
    struct stat first {};
    struct stat second {};
    if (stat(a.c_str(), &first) != 0 || stat(b.c_str(), &second) != 0) {
        return false;
    }
    // Two nodes for one device (a copy made with mknod) are the same device too.
    const bool devices = (S_ISCHR(first.st_mode) && S_ISCHR(second.st_mode)) ||
                         (S_ISBLK(first.st_mode) && S_ISBLK(second.st_mode));
    return devices ? first.st_rdev == second.st_rdev
                   : first.st_dev == second.st_dev && first.st_ino == second.st_ino;
}

std::vector<std::string> ConsolePaths(const SystemRoots& roots) {
    std::vector<std::string> paths;
    for (const std::string& name : ActiveConsoles(fs::path(roots.sys) / "class" / "tty")) {
        paths.push_back((fs::path(roots.dev) / name).string());
    }
    return paths;
}

}  // namespace kq
