#pragma once
// The operating system's serial ports. One implementation per OS, chosen at build time.

#include <memory>

#include "platform/SerialDevices.h"
#include "platform/SerialPort.h"

namespace kq {

// On Linux: port p is the p-th device of ListSerialDevices(roots), looked at afresh by
// Refresh; with KQIFACE_PORTS set (a path pattern with one %d) port p is that path
// instead. On Windows: \\.\COM<p>. On both, OpenPath also takes the network ports
// rfc2217://HOST:PORT and socket://HOST:PORT.
std::unique_ptr<PortOpener> MakeSystemPortOpener(const SystemRoots& roots = {});

}  // namespace kq
