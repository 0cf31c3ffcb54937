// Windows names its serial ports COM<p> itself: there is no list to take numbers from.

#include "platform/SerialDevices.h"

namespace kq {

std::vector<SerialDevice> ListSerialDevices(const SystemRoots&) {
    return {};
}

}  // namespace kq
