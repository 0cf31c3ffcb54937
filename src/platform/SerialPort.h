#pragma once
// The serial line as the link sees it. Backends: the operating system's ports
// (one file per OS under platform/) and the simulated unit (sim/).

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace kq {

class SerialPort {
  public:
    virtual ~SerialPort() = default;

    // Reads what has arrived, up to max bytes, waiting at most timeoutMs for the
    // first byte (0: do not wait). Returns the count, 0 when nothing came, or -1
    // when the port is gone (unplugged adapter, closed peer); the port stays open
    // but every later call fails too.
    virtual int Read(uint8_t* buffer, int max, int timeoutMs) = 0;

    // Writes all n bytes. False when the port failed part-way; what went out stays out.
    virtual bool Write(const uint8_t* bytes, int n) = 0;

    // True for a port reached over the network (a serial device server): its replies
    // come a round trip later than on a local line.
    virtual bool Networked() const { return false; }
};

// Why a port number did not open.
enum class OpenError {
    Missing,           // no such device
    Busy,              // another program holds it
    PermissionDenied,  // the device exists but this user may not open it
    NotSerial,         // it opened but is no serial line
    Failed,            // anything else; detail holds the system's words
};

struct OpenFailure {
    OpenError error = OpenError::Missing;
    std::string device;  // the path or name that was tried
    std::string group;   // PermissionDenied: the group that owns the device, when known
    std::string detail;  // Failed: the system's message
    std::string owner;   // PermissionDenied: the user that owns the device, when known
    unsigned mode = 0;   // PermissionDenied: the device's permission bits; 0 when unknown
};

inline OpenFailure MakeOpenFailure(OpenError error, std::string device, std::string detail = {}) {
    OpenFailure failure;
    failure.error = error;
    failure.device = std::move(device);
    failure.detail = std::move(detail);
    return failure;
}

// Another process that has a device open.
struct PortHolder {
    int pid = 0;
    std::string command;  // its name as the system shows it, possibly shortened
};

// Opens port numbers 0..255 configured for the unit: 115200 baud, 8 data bits,
// no parity, one stop bit, no flow control, exclusive use. Closing a port gives
// it back with the settings it had before. A number names one device: when that
// device is busy or missing the open fails, and no other device is tried.
class PortOpener {
  public:
    virtual ~PortOpener() = default;

    // Null when the number does not exist, is in use, or is not a serial device.
    virtual std::unique_ptr<SerialPort> Open(int number) = 0;

    // Why the last Open or OpenPath returned null; openers that cannot tell say Missing.
    virtual OpenFailure LastOpenFailure() const { return {}; }

    // Takes a fresh look at the devices that exist; numbers name the devices of the
    // latest look. Openers whose numbers are fixed do nothing.
    virtual void Refresh() {}

    // The device a number names now; empty when it names none.
    virtual std::string PathOf(int number) const = 0;

    // Opens a device by its path, as Open does by number.
    virtual std::unique_ptr<SerialPort> OpenPath(const std::string& path) = 0;

    // The other processes that have the device at path open; empty when there are none
    // or the system does not tell. A pseudo-terminal's other end is not counted.
    virtual std::vector<PortHolder> Holders(const std::string&) const { return {}; }
};

}  // namespace kq
