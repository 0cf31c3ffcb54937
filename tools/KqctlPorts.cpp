// kqctl ports: the devices a scan would try, by number, and whether each can be opened.

#include <cstdlib>

#include "KqctlCommands.h"
#include "link/PortReport.h"
#include "platform/SystemPorts.h"
#include "text/Json.h"

namespace kqctl {
namespace {

// "ok", or why the device cannot be opened by this user now.
std::string OpenState(kq::PortOpener& opener, const kq::OpenFailure& failure, bool opened) {
    // The failure is consulted only when the open failed, so a stale failure from an earlier open
    // cannot show up on a port that opened.
    if (opened) {
        return "ok";
    }
    // Missing breaks out of the switch into the fallback below. Any error value the switch does
    // not name also ends up reported as "missing".
    switch (failure.error) {
        case kq::OpenError::Busy: {
            // When no holder can be found, the fallback text still says that the port is busy.
            const auto holders = opener.Holders(failure.device);
            return holders.empty() ? "busy: another program holds it"
                                   : "busy: held by " + kq::DescribeHolders(holders);
        }
        case kq::OpenError::PermissionDenied:
            return kq::DescribePermission(failure);
        case kq::OpenError::NotSerial:
            return "not a serial device";
        case kq::OpenError::Failed:
            return "cannot open: " + failure.detail;
        case kq::OpenError::Missing:
            break;
    }
    return "missing";
}

// ", ftdi_sio, FTDI FT232R USB UART (0403:6001, serial A1)": the driver and USB adapter.
std::string Identity(const kq::SerialDevice* device) {
    // Null gives an empty string, so the printed line gets no extra text. A device that is not USB
    // adds only its driver.
    if (device == nullptr) {
        return {};
    }
    return ", " + device->driver + (device->IsUsb() ? ", " + kq::DescribeAdapter(*device) : "");
}

kq::Json UsbJson(const kq::SerialDevice& device) {
    return {{"vendorId", device.vendorId},
            {"productId", device.productId},
            {"manufacturer", device.manufacturer},
            {"product", device.product},
            {"serial", device.serial}};
}

// One port for --json: {"number":0,"path":...,"driver":...,"usb":{...},"open":"ok"}.
kq::Json PortJson(int number, const std::string& path, const kq::SerialDevice* device,
                  const std::string& state) {
    kq::Json port;
    // The number -1 marks a port given by path rather than by number, and it becomes JSON null.
    port["number"] = number >= 0 ? kq::Json(number) : kq::Json(nullptr);
    port["path"] = path;
    port["driver"] = device ? kq::Json(device->driver) : kq::Json(nullptr);
    port["usb"] = device && device->IsUsb() ? UsbJson(*device) : kq::Json(nullptr);
    port["open"] = state;
    return port;
}

}  // namespace

int RunPorts(Args args, const CommonOptions& options) {
    const bool json = TakeFlag(args, "--json");
    if (!args.empty()) {
        return Fail(2, "ports takes no arguments but --json");
    }
    kq::Json listing = kq::Json::array();
    const char* ports = std::getenv("KQIFACE_PORTS");
    // KQIFACE_PORTS only changes the empty-listing message at the end of this function.
    const bool pattern = ports != nullptr && *ports != '\0';
    auto opener = kq::MakeSystemPortOpener();
    // The device list is taken once, before any port is opened, and each shown port is looked up
    // in it by path.
    const auto devices = kq::ListSerialDevices({});
    int listed = 0;
    // Opening and closing a port gives it back as it was; nothing is sent.
    auto show = [&](int number, const std::string& path, bool opened, bool asked = false) {
        // This must be read right after the Open or OpenPath call whose result is passed in as
        // opened, so that failure describes that same attempt.
        const kq::OpenFailure failure = opener->LastOpenFailure();
        const kq::SerialDevice* device = kq::FindDevice(devices, path);
        // A numbered port is skipped only when all of these hold: it did not open, it is Missing,
        // and it is not in the device list. A port given by --port path sets asked, so it is
        // reported even when missing.
        if (!opened && failure.error == kq::OpenError::Missing && device == nullptr && !asked) {
            return;  // a pattern or COM<p> names every number: only those that exist count
        }
        const std::string state = OpenState(*opener, failure, opened);
        if (json) {
            listing.push_back(PortJson(number, path, device, state));
        } else {
            const std::string label = number >= 0 ? "port " + std::to_string(number) + ": " : "";
            std::printf("%s%s%s: %s\n", label.c_str(), path.c_str(), Identity(device).c_str(),
                        state.c_str());
        }
        ++listed;
    };
    if (!options.portPath.empty()) {
        show(-1, options.portPath, opener->OpenPath(options.portPath) != nullptr, true);
    } else {
        // Each number from 0 to 255 is tried. Numbers with no path are skipped, and with --port N
        // so is every number other than N.
        for (int p = 0; p < 256; ++p) {
            const std::string path = opener->PathOf(p);
            if (path.empty() || (options.port && *options.port != p)) {
                continue;
            }
            show(p, path, opener->Open(p) != nullptr);
        }
    }
    if (json) {
        PrintJson({{"ports", listing}});
        return 0;
    }
    // The empty-listing message appears only in text mode. JSON prints an empty array instead, and
    // both cases exit 0.
    if (listed == 0) {
        std::printf("no serial port found%s\n", pattern ? " (KQIFACE_PORTS)" : "");
    }
    return 0;
}

}  // namespace kqctl
