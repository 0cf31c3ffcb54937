// Builds without libtelnet: raw TCP ports only.

#include "platform/Rfc2217.h"

namespace kq {

std::unique_ptr<SerialPort> StartRfc2217(std::unique_ptr<SerialPort>, const std::string& where, int,
                                         std::string& error) {
    error = "this build does not include RFC 2217 (rfc2217://), so " + where +
            " cannot be used; a raw TCP port of the server (socket://HOST:PORT) can";
    return nullptr;
}

}  // namespace kq
