// Windows names its serial ports COM<p> itself: there is no list to take numbers from.

#include "platform/SerialDevices.h"

namespace kq {

std::vector<SerialDevice> ListSerialDevices(const SystemRoots&) {
    return {};
}

bool SameDevice(const std::string& a, const std::string& b) {
    return a == b;
}

std::vector<std::string> ConsolePaths(const SystemRoots&) {
    return {};
}

}  // namespace kq
