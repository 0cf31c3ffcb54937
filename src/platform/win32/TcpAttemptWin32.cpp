// TCP connections on Windows: Winsock, non-blocking sockets, select()/WSAPoll waits.

#include <winsock2.h>
#include <ws2tcpip.h>

#include <string>
#include <utility>

#include "platform/TcpAttempt.h"
#include "platform/win32/SystemMessage.h"

namespace kq {

// Owns the getaddrinfo result and frees it at destruction. addresses points into that list in
// order, so it is valid only while this object lives; TcpAttempt reads one address by index.
struct ResolvedHost {
    addrinfo* first = nullptr;
    std::vector<const addrinfo*> addresses;
    ~ResolvedHost() {
        if (first != nullptr) {
            freeaddrinfo(first);
        }
    }
};

namespace {

// Gives up on a write that the connection does not take within this time.
constexpr int kWriteStallMs = 2000;

// Winsock is started once, on first use, for the rest of the process.
bool WinsockStarted() {
    // The static initializer runs WSAStartup once. A failure is remembered, and every later call
    // returns false without trying again.
    static const bool started = [] {
        WSADATA data;
        return WSAStartup(MAKEWORD(2, 2), &data) == 0;
    }();
    return started;
}

SOCKET Socket(intptr_t s) {
    return static_cast<SOCKET>(s);
}

class WinsockPort : public SerialPort {
  public:
    explicit WinsockPort(SOCKET socket) : socket_(socket) {}
    ~WinsockPort() override { closesocket(socket_); }
    WinsockPort(const WinsockPort&) = delete;
    WinsockPort& operator=(const WinsockPort&) = delete;

    // Returns what is already waiting. With a time-out and nothing waiting, it polls once for up
    // to timeoutMs and then reads again. The result is the byte count, 0 when nothing came in
    // time, or -1 once the connection has closed or broken, and -1 on every call after that.
    int Read(uint8_t* buffer, int max, int timeoutMs) override {
        if (gone_) {
            return -1;
        }
        for (;;) {
            const int got = recv(socket_, reinterpret_cast<char*>(buffer), max, 0);
            if (got > 0) {
                return got;
            }
            // On this non-blocking socket WSAEWOULDBLOCK only means no data yet, while recv
            // returning 0 is the server's orderly close.
            if (got == 0 || WSAGetLastError() != WSAEWOULDBLOCK) {
                gone_ = true;  // the server closed the connection, or it broke
                return -1;
            }
            if (timeoutMs <= 0) {
                return 0;
            }
            WSAPOLLFD pfd{socket_, POLLRDNORM, 0};
            const int ready = WSAPoll(&pfd, 1, timeoutMs);
            if (ready == 0) {
                return 0;
            }
            if (ready < 0) {
                gone_ = true;
                return -1;
            }
            timeoutMs = 0;  // one more recv picks up what the wait announced, or the close
        }
    }

    bool Write(const uint8_t* bytes, int n) override {
        int done = 0;
        while (!gone_ && done < n) {
            const int put = send(socket_, reinterpret_cast<const char*>(bytes) + done, n - done, 0);
            if (put > 0) {
                done += put;
                continue;
            }
            if (WSAGetLastError() != WSAEWOULDBLOCK) {
                gone_ = true;
                break;
            }
            WSAPOLLFD pfd{socket_, POLLWRNORM, 0};
            // Each stall waits up to kWriteStallMs for room to send. A time-out or a socket error
            // ends the write with false but does not mark the port gone.
            if (WSAPoll(&pfd, 1, kWriteStallMs) <= 0 || (pfd.revents & (POLLERR | POLLHUP))) {
                break;
            }
        }
        return done == n;
    }

    bool Networked() const override { return true; }

  private:
    SOCKET socket_;
    bool gone_ = false;
};

// Maps a connect or SO_ERROR code to a state, for example 0 to Connected. Only the Failed case
// fills failure, with the system's text.
TcpAttemptState StateOf(int error, std::string& failure) {
    switch (error) {
        case 0:
            return TcpAttemptState::Connected;
        case WSAEWOULDBLOCK:
            return TcpAttemptState::Connecting;
        case WSAECONNREFUSED:
            return TcpAttemptState::Refused;
        default:
            failure = SystemMessage(static_cast<DWORD>(error));
            return TcpAttemptState::Failed;
    }
}

}  // namespace

// Resolves host and port to stream addresses of any family. On failure, why gets the reason and
// nullptr is returned.
std::shared_ptr<const ResolvedHost> ResolveHost(const std::string& host, uint16_t port,
                                                std::string& why) {
    if (!WinsockStarted()) {
        why = "Winsock did not start";
        return nullptr;
    }
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    // AI_NUMERICSERV takes the port as digits, so no service-name lookup is made.
    hints.ai_flags = AI_NUMERICSERV;
    auto resolved = std::make_shared<ResolvedHost>();
    if (const int failed =
            getaddrinfo(host.c_str(), std::to_string(port).c_str(), &hints, &resolved->first);
        failed != 0) {
        why = SystemMessage(static_cast<DWORD>(failed));
        return nullptr;
    }
    for (const addrinfo* a = resolved->first; a != nullptr; a = a->ai_next) {
        resolved->addresses.push_back(a);
    }
    return resolved;
}

size_t AddressCount(const ResolvedHost& resolved) {
    return resolved.addresses.size();
}

// Starts a non-blocking connect to the address at index; at() throws when index is not below
// AddressCount. A socket that cannot be created leaves only failure_ set.
TcpAttempt::TcpAttempt(const ResolvedHost& resolved, size_t index) {
    const addrinfo& a = *resolved.addresses.at(index);
    const SOCKET s = socket(a.ai_family, a.ai_socktype, a.ai_protocol);
    if (s == INVALID_SOCKET) {
        failure_ = SystemMessage(static_cast<DWORD>(WSAGetLastError()));
        return;
    }
    socket_ = static_cast<intptr_t>(s);
    u_long nonBlocking = 1;
    // With non-blocking set before connect, connect returns at once, normally with WSAEWOULDBLOCK,
    // which StateOf turns into Connecting.
    ioctlsocket(s, FIONBIO, &nonBlocking);
    state_ =
        StateOf(connect(s, a.ai_addr, static_cast<int>(a.ai_addrlen)) == 0 ? 0 : WSAGetLastError(),
                failure_);
}

TcpAttempt::~TcpAttempt() {
    if (socket_ != -1) {
        closesocket(Socket(socket_));
    }
}

// Waits up to ms for a Connecting attempt to finish; any other state is returned unchanged.
TcpAttemptState TcpAttempt::Wait(int ms) {
    if (state_ != TcpAttemptState::Connecting) {
        return state_;
    }
    // select(), not WSAPoll: only select() reports a connection that failed.
    fd_set writable, failed;
    FD_ZERO(&writable);
    FD_ZERO(&failed);
    FD_SET(Socket(socket_), &writable);
    FD_SET(Socket(socket_), &failed);
    // Splits ms into seconds and microseconds, for example 1500 ms into 1 s and 500000 us.
    timeval wait{static_cast<long>(ms / 1000), static_cast<long>(ms % 1000 * 1000)};
    // Winsock's select ignores its first argument. A time-out or a select error leaves the state
    // at Connecting.
    if (select(0, nullptr, &writable, &failed, &wait) <= 0) {
        return state_;  // no answer yet: the caller waits on
    }
    int error = 0;
    int size = sizeof error;
    getsockopt(Socket(socket_), SOL_SOCKET, SO_ERROR, reinterpret_cast<char*>(&error), &size);
    // A socket that select reported but whose SO_ERROR still reads WSAEWOULDBLOCK is treated as
    // aborted, so Wait never reports Connecting after select has answered.
    state_ = StateOf(error == WSAEWOULDBLOCK ? WSAECONNABORTED : error, failure_);
    return state_;
}

// Hands the connected socket to a WinsockPort. This works only once, and only when the state is
// Connected.
std::unique_ptr<SerialPort> TcpAttempt::Take() {
    if (state_ != TcpAttemptState::Connected) {
        return nullptr;
    }
    // exchange sets socket_ to -1, so the destructor does not close the socket the port now owns.
    const SOCKET s = Socket(std::exchange(socket_, -1));
    const BOOL on = TRUE;
    // TCP_NODELAY sends small writes at once, and SO_KEEPALIVE lets the system notice a peer that
    // has gone silent.
    setsockopt(s, IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char*>(&on), sizeof on);
    setsockopt(s, SOL_SOCKET, SO_KEEPALIVE, reinterpret_cast<const char*>(&on), sizeof on);
    return std::make_unique<WinsockPort>(s);
}

}  // namespace kq
