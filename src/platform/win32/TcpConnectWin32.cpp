// TCP connections on Windows: Winsock, non-blocking sockets, select()/WSAPoll waits.

#include <winsock2.h>
#include <ws2tcpip.h>

#include <chrono>
#include <string>

#include "platform/TcpConnect.h"
#include "platform/win32/SystemMessage.h"

namespace kq {
namespace {

// Gives up on a write that the connection does not take within this time.
constexpr int kWriteStallMs = 2000;

// Winsock is started once, on first use, for the rest of the process.
bool WinsockStarted() {
    // The static initializer runs WSAStartup once. A failure is remembered and is not retried.
    static const bool started = [] {
        WSADATA data;
        return WSAStartup(MAKEWORD(2, 2), &data) == 0;
    }();
    return started;
}

class WinsockPort : public SerialPort {
  public:
    explicit WinsockPort(SOCKET socket) : socket_(socket) {}
    ~WinsockPort() override { closesocket(socket_); }
    WinsockPort(const WinsockPort&) = delete;
    WinsockPort& operator=(const WinsockPort&) = delete;

    // Returns the bytes read, 0 when nothing came within timeoutMs, or -1 once the connection is
    // closed or broken; after -1, every later call returns -1 at once.
    int Read(uint8_t* buffer, int max, int timeoutMs) override {
        if (gone_) {
            return -1;
        }
        for (;;) {
            const int got = recv(socket_, reinterpret_cast<char*>(buffer), max, 0);
            if (got > 0) {
                return got;
            }
            // WSAEWOULDBLOCK on this non-blocking socket only means no data yet; recv returning 0
            // is the peer's orderly close.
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

    // Returns true only when all n bytes went out. A stall longer than kWriteStallMs, or a socket
    // error, stops the write early.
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
            // A time-out or an error or hang-up flag ends the loop without marking the port gone.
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

// Closes the socket unless released: every failed attempt leaves nothing open.
struct SocketHolder {
    SOCKET socket = INVALID_SOCKET;
    ~SocketHolder() {
        if (socket != INVALID_SOCKET) {
            closesocket(socket);
        }
    }
    // Hands the socket to the caller and leaves INVALID_SOCKET, so the destructor closes nothing.
    SOCKET Release() {
        const SOCKET s = socket;
        socket = INVALID_SOCKET;
        return s;
    }
};

// Frees the getaddrinfo list on every return from ConnectTcp.
struct AddressList {
    addrinfo* first = nullptr;
    ~AddressList() {
        if (first != nullptr) {
            freeaddrinfo(first);
        }
    }
};

}  // namespace

// Tries each resolved address in turn until one connects, all within one deadline. error always
// holds the latest reason a try failed and is cleared only on success. If no address connects,
// nullptr is returned.
std::unique_ptr<SerialPort> ConnectTcp(const std::string& host, uint16_t port, int timeoutMs,
                                       std::string& error) {
    const std::string where = host + " port " + std::to_string(port);
    if (!WinsockStarted()) {
        error = "cannot reach " + where + ": Winsock did not start";
        return nullptr;
    }
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_NUMERICSERV;
    AddressList addresses;
    if (const int failed =
            getaddrinfo(host.c_str(), std::to_string(port).c_str(), &hints, &addresses.first);
        failed != 0) {
        error = "cannot find the host " + host + ": " + SystemMessage(static_cast<DWORD>(failed));
        return nullptr;
    }
    using Clock = std::chrono::steady_clock;
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    // The default message rounds the time-out up to whole seconds, so 1500 ms reads as 2 s. It
    // stands when no try sets another reason, as when every wait runs out.
    error =
        "no answer from " + where + " within " + std::to_string((timeoutMs + 999) / 1000) + " s";
    for (const addrinfo* a = addresses.first; a != nullptr; a = a->ai_next) {
        // The holder closes this socket at the end of the iteration unless Release hands it to the
        // port.
        SocketHolder holder{socket(a->ai_family, a->ai_socktype, a->ai_protocol)};
        if (holder.socket == INVALID_SOCKET) {
            error = "cannot reach " + where + ": " + SystemMessage(WSAGetLastError());
            continue;
        }
        u_long nonBlocking = 1;
        ioctlsocket(holder.socket, FIONBIO, &nonBlocking);
        int result = 0;
        if (connect(holder.socket, a->ai_addr, static_cast<int>(a->ai_addrlen)) != 0) {
            result = WSAGetLastError();
        }
        // WSAEWOULDBLOCK means the connect is still under way. The wait is bounded by what remains
        // of the shared deadline, so later addresses get only the time that earlier ones left.
        if (result == WSAEWOULDBLOCK) {
            // select(), not WSAPoll: only select() reports a connection that failed.
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now())
                    .count();
            fd_set writable, failed;
            FD_ZERO(&writable);
            FD_ZERO(&failed);
            FD_SET(holder.socket, &writable);
            FD_SET(holder.socket, &failed);
            // For example, 2300 ms left gives 2 s and 300000 us.
            timeval wait{static_cast<long>(left / 1000), static_cast<long>(left % 1000 * 1000)};
            // Past the deadline, select is skipped. A later address still gets a socket and a
            // connect, and one that succeeds at once still counts.
            if (left <= 0 || select(0, nullptr, &writable, &failed, &wait) <= 0) {
                continue;  // no answer in time: the message says so
            }
            // SO_ERROR gives the connect's outcome: 0 if it succeeded, otherwise the error that
            // ended it.
            int size = sizeof result;
            result = 0;
            getsockopt(holder.socket, SOL_SOCKET, SO_ERROR, reinterpret_cast<char*>(&result),
                       &size);
        }
        // A refusal gets its own message, and the next address is tried.
        if (result == WSAECONNREFUSED) {
            error = "nothing listens on " + where + " (connection refused)";
            continue;
        }
        if (result != 0) {
            error = "cannot reach " + where + ": " + SystemMessage(static_cast<DWORD>(result));
            continue;
        }
        // TCP_NODELAY sends small writes at once, and SO_KEEPALIVE lets the system notice a peer
        // that has gone silent.
        const BOOL on = TRUE;
        setsockopt(holder.socket, IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char*>(&on),
                   sizeof on);
        setsockopt(holder.socket, SOL_SOCKET, SO_KEEPALIVE, reinterpret_cast<const char*>(&on),
                   sizeof on);
        error.clear();
        // Release stops the holder from closing the socket that the port now owns.
        return std::make_unique<WinsockPort>(holder.Release());
    }
    return nullptr;
}

}  // namespace kq
