#pragma once
// Network ports beside the local ones: wherever a port path is taken,
// rfc2217://HOST:PORT and socket://HOST:PORT reach a unit behind a serial device
// server.

#include <memory>
#include <string>

#include "platform/SerialPort.h"

namespace kq {

// How long a server may take to confirm the line settings of rfc2217://.
constexpr int kNegotiationTimeoutMs = 3000;

// Opens the network port at path (IsNetworkPath): connects, and for rfc2217:// sets
// the server's line to 115200 8N1 without flow control. Null with failure filled
// (OpenFailed, its detail naming host and port) when it cannot; nothing is left open.
std::unique_ptr<SerialPort> OpenNetworkPort(const std::string& path, OpenFailure& failure);

// local, with OpenPath taking network ports too; numbers and every other path go to
// local as before.
std::unique_ptr<PortOpener> WithNetworkPorts(std::unique_ptr<PortOpener> local);

}  // namespace kq
