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

// "FTDI FT232R USB UART (0403:6001, serial A12345)"; empty for a device not on USB.
std::string DescribeAdapter(const SerialDevice& device);

}  // namespace kq
