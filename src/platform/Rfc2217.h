#pragma once
// The Telnet layer of RFC 2217 over a connection to a serial device server: the
// unit's bytes travel as Telnet data (0xFF doubled on the way), and the server's line
// is set with the COM-PORT-OPTION.

#include <memory>
#include <string>

#include "platform/SerialPort.h"

namespace kq {

// Negotiates the COM-PORT-OPTION over transport and sets the server's line to 115200
// baud, 8 data bits, no parity, one stop bit and no flow control, waiting at most
// timeoutMs for the server to confirm each setting. The port returned reads and
// writes the line's bytes. Null with error when the server refuses the option, does
// not confirm in time, sets other values, or closes the connection; transport is then
// closed. where names the port in those messages. Builds without a Telnet library
// always fail, saying so.
std::unique_ptr<SerialPort> StartRfc2217(std::unique_ptr<SerialPort> transport,
                                         const std::string& where, int timeoutMs,
                                         std::string& error);

}  // namespace kq
