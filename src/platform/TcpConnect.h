#pragma once
// A TCP connection to a serial device server, read and written as a serial line. One
// implementation per OS.

#include <cstdint>
#include <memory>
#include <string>

#include "platform/SerialPort.h"

namespace kq {

// How long a connection may take before the host counts as not answering.
constexpr int kConnectTimeoutMs = 3000;

// Connects to host:port within timeoutMs, with small writes sent at once (no Nagle
// delay). The port reads -1 once the server closed the connection or it broke, and
// reports Networked. Null with error naming host and port when no connection came:
// "nothing listens on 127.0.0.1 port 2000 (connection refused)", "no answer from
// 192.0.2.1 port 2000 within 3 s", "cannot find the host nowhere: ...".
std::unique_ptr<SerialPort> ConnectTcp(const std::string& host, uint16_t port, int timeoutMs,
                                       std::string& error);

}  // namespace kq
