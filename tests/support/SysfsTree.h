#pragma once
// A small /sys and /dev in a temporary folder, laid out as Linux lays out serial
// devices, so that enumeration can be tested without this machine's devices.

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "platform/SerialDevices.h"

namespace kq::test {

class SysfsTree {
  public:
    explicit SysfsTree(const std::string& tag)
        : root_(std::filesystem::temp_directory_path() / (tag + "-" + std::to_string(getpid()))) {
        std::filesystem::remove_all(root_);
        std::filesystem::create_directories(root_ / "sys" / "class" / "tty");
        std::filesystem::create_directories(root_ / "dev");
    }
    ~SysfsTree() { std::filesystem::remove_all(root_); }
    SysfsTree(const SysfsTree&) = delete;
    SysfsTree& operator=(const SysfsTree&) = delete;

    SystemRoots Roots() const {
        return {(root_ / "sys").string(), (root_ / "dev").string(), "/proc"};
    }
    std::filesystem::path Dev(const std::string& name) const { return root_ / "dev" / name; }

    // A USB device (ids and strings) at devices/<usbPath>.
    void UsbDevice(const std::string& usbPath, const std::string& vendor,
                   const std::string& product, const std::string& manufacturer,
                   const std::string& productName, const std::string& serial) const {
        const auto dir = Sys("devices/" + usbPath);
        Write(dir / "idVendor", vendor);
        Write(dir / "idProduct", product);
        Write(dir / "manufacturer", manufacturer);
        Write(dir / "product", productName);
        Write(dir / "serial", serial);
    }
    // A tty under the device at devices/<devicePath>, bound to bus/<bus>/drivers/<driver>;
    // the tty's own folder sits in devicePath/tty/<name>.
    void Tty(const std::string& name, const std::string& devicePath, const std::string& bus,
             const std::string& driver) const {
        const auto device = Sys("devices/" + devicePath);
        Bind(device, bus, driver);
        const auto tty = device / "tty" / name;
        std::filesystem::create_directories(tty);
        Link(tty / "device", device);
        Link(Sys("class/tty/" + name), tty);
    }
    // The layout of Linux 6.5 and later: the tty hangs under serial-base "port" and
    // "ctrl" devices below the hardware device, which is bound to driver.
    void UartTty(const std::string& name, const std::string& hardwarePath, const std::string& bus,
                 const std::string& driver, int type) const {
        const auto hardware = Sys("devices/" + hardwarePath);
        Bind(hardware, bus, driver);
        const std::string ctrl = hardwarePath + "/" + name + "-ctrl";
        Bind(Sys("devices/" + ctrl), "serial-base", "ctrl");
        Tty(name, ctrl + "/" + name + "-port", "serial-base", "port");
        Write(Sys("class/tty/" + name) / "type", std::to_string(type));
    }
    // A node with no driver behind it (virtual terminal, pty master).
    void Virtual(const std::string& name) const {
        const auto dir = Sys("devices/virtual/tty/" + name);
        std::filesystem::create_directories(dir);
        Link(Sys("class/tty/" + name), dir);
    }
    void Consoles(const std::string& active) const {
        Write(Sys("class/tty/console/active"), active + "\n");
    }

    std::filesystem::path Sys(const std::string& relative) const {
        return root_ / "sys" / relative;
    }

  private:
    static void Write(const std::filesystem::path& file, const std::string& text) {
        std::filesystem::create_directories(file.parent_path());
        std::ofstream(file) << text << "\n";
    }
    static void Link(const std::filesystem::path& link, const std::filesystem::path& target) {
        std::filesystem::create_directories(link.parent_path());
        std::filesystem::create_directory_symlink(target, link);
    }
    void Bind(const std::filesystem::path& device, const std::string& bus,
              const std::string& driver) const {
        const auto drivers = Sys("bus/" + bus + "/drivers/" + driver);
        std::filesystem::create_directories(drivers);
        std::filesystem::create_directories(device);
        Link(device / "driver", drivers);
    }

    std::filesystem::path root_;
};

}  // namespace kq::test
