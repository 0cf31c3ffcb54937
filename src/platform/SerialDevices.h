#pragma once
// The serial devices this machine has, in the order port numbers name them.

#include <string>
#include <vector>

namespace kq {

// Where the system describes its devices; tests point these at fixture trees.
struct SystemRoots {
    std::string sys = "/sys";
    std::string dev = "/dev";
    std::string proc = "/proc";
};

struct SerialDevice {
    std::string name;    // ttyUSB0
    std::string path;    // the node to open: /dev/ttyUSB0
    std::string driver;  // the kernel driver behind it: ftdi_sio
    // USB adapters only: the USB device's ids (four hex digits) and strings.
    std::string vendorId, productId, manufacturer, product, serial;

    bool IsUsb() const { return !vendorId.empty(); }
};

// Every serial device with a driver behind it, USB adapters first (ttyUSB, then ttyACM,
// then other USB), then the rest, each group by name with numbers compared as numbers.
// Left out: 8250 nodes with no UART (type 0) and the active system console(s). Empty
// where the system has no such description (Windows numbers its COM ports itself).
std::vector<SerialDevice> ListSerialDevices(const SystemRoots& roots);

// The device nodes of the active system console(s), under roots.dev: nothing is ever
// written to them, whatever names them. Empty where the system does not tell.
std::vector<std::string> ConsolePaths(const SystemRoots& roots);

// Whether two paths (links followed) name the same device node. False when either
// does not exist.
bool SameDevice(const std::string& a, const std::string& b);

// The listed device that path names (itself, or a link such as /dev/serial/by-id/...);
// null when path names none of them.
const SerialDevice* FindDevice(const std::vector<SerialDevice>& devices, const std::string& path);

// "FTDI FT232R USB UART (0403:6001, serial A12345)"; empty for a device not on USB.
std::string DescribeAdapter(const SerialDevice& device);

}  // namespace kq
