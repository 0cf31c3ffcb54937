/*
 * Finds a listed device by a path naming it directly or through a link, and words a USB adapter's
 * description from its ids and strings.
 */
#include "platform/SerialDevices.h"

namespace kq {

const SerialDevice* FindDevice(const std::vector<SerialDevice>& devices, const std::string& path) {
    for (const SerialDevice& device : devices) {
        // The string compare first spares a look at the file system when the path is the listed
        // one.
        if (device.path == path || SameDevice(device.path, path)) {
            return &device;
        }
    }
    return nullptr;
}

std::string DescribeAdapter(const SerialDevice& device) {
    if (!device.IsUsb()) {
        return {};
    }
    std::string name = device.manufacturer;
    if (!device.product.empty()) {
        name += (name.empty() ? "" : " ") + device.product;
    }
    std::string ids = device.vendorId + ":" + device.productId;
    if (!device.serial.empty()) {
        ids += ", serial " + device.serial;
    }
    return (name.empty() ? std::string("USB adapter") : name) + " (" + ids + ")";
}

}  // namespace kq
