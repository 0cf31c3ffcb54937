#pragma once
// One attempt to connect to one address of a host, on the system's sockets: what
// ConnectTcp tries address after address. One implementation per OS.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/SerialPort.h"

namespace kq {

// The addresses a host name stands for, in the order the system gives them.
struct ResolvedHost;

// Looks up host's addresses for a TCP connection to port. Null with why in the
// system's words when it cannot ("Name or service not known").
std::shared_ptr<const ResolvedHost> ResolveHost(const std::string& host, uint16_t port,
                                                std::string& why);
// How many addresses resolved holds.
size_t AddressCount(const ResolvedHost& resolved);

enum class TcpAttemptState {
    Connecting,  // the host has not answered yet
    Connected,
    Refused,  // the host answered that nothing listens on the port
    Failed,   // see Failure
};

class TcpAttempt {
  public:
    // Starts connecting to the index-th address of resolved without waiting.
    TcpAttempt(const ResolvedHost& resolved, size_t index);
    ~TcpAttempt();  // closes the socket unless taken
    TcpAttempt(const TcpAttempt&) = delete;
    TcpAttempt& operator=(const TcpAttempt&) = delete;

    TcpAttemptState State() const { return state_; }
    // Failed: the system's words.
    const std::string& Failure() const { return failure_; }
    // Connecting: waits at most ms for the host's answer, then tells the state.
    TcpAttemptState Wait(int ms);
    // Connected: the connection as a port, small writes sent at once (no Nagle delay)
    // and dead peers noticed (keep-alive). It reads -1 once the server closed the
    // connection or it broke, and reports Networked.
    std::unique_ptr<SerialPort> Take();

  private:
    intptr_t socket_ = -1;  // descriptor or SOCKET
    TcpAttemptState state_ = TcpAttemptState::Failed;
    std::string failure_;
};

}  // namespace kq
