// TCP connections on POSIX systems: non-blocking sockets, poll()-based waits, no SIGPIPE.

#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <utility>

#include "platform/TcpAttempt.h"
#include "platform/posix/DescriptorStream.h"

namespace kq {

// Owns the list from getaddrinfo and frees it once. The pointers in addresses point into that
// list, so they stay valid only while this object lives.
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

// Owns the connected descriptor and closes it on destruction. Reads and writes go through a
// DescriptorStream on the same descriptor.
class TcpPort : public SerialPort {
  public:
    explicit TcpPort(int fd) : fd_(fd) {}
    ~TcpPort() override { close(fd_); }
    TcpPort(const TcpPort&) = delete;
    TcpPort& operator=(const TcpPort&) = delete;

    int Read(uint8_t* buffer, int max, int timeoutMs) override {
        return stream_.Read(buffer, max, timeoutMs);
    }
    bool Write(const uint8_t* bytes, int n) override {
        return stream_.Write(bytes, n, kWriteStallMs);
    }
    bool Networked() const override { return true; }

  private:
    int fd_;
    // Declared after fd_ so that fd_ already holds the descriptor when this initializer runs;
    // swapping the two members would hand the stream an unset value.
    DescriptorStream stream_{fd_, true};
};

// Maps an errno-style code to an attempt state. Only Failed writes a text into failure. For
// example, a non-blocking connect that returns EINPROGRESS gives Connecting.
TcpAttemptState StateOf(int error, std::string& failure) {
    switch (error) {
        case 0:
            return TcpAttemptState::Connected;
        case EINPROGRESS:
            return TcpAttemptState::Connecting;
        case ECONNREFUSED:
            return TcpAttemptState::Refused;
        default:
            failure = std::strerror(error);
            return TcpAttemptState::Failed;
    }
}

}  // namespace

// AF_UNSPEC asks for IPv4 and IPv6 addresses alike. AI_NUMERICSERV matches the port passed as a
// decimal string. The flat addresses vector lets callers try each address by index. On failure the
// result is null and why holds the gai_strerror text.
std::shared_ptr<const ResolvedHost> ResolveHost(const std::string& host, uint16_t port,
                                                std::string& why) {
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_NUMERICSERV;
    auto resolved = std::make_shared<ResolvedHost>();
    if (const int failed =
            getaddrinfo(host.c_str(), std::to_string(port).c_str(), &hints, &resolved->first);
        failed != 0) {
        why = gai_strerror(failed);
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

// at() throws std::out_of_range for an index of AddressCount or more. When socket() fails, only
// failure_ is set and no descriptor is kept.
TcpAttempt::TcpAttempt(const ResolvedHost& resolved, size_t index) {
    const addrinfo& a = *resolved.addresses.at(index);
    const int fd = socket(a.ai_family, a.ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC, a.ai_protocol);
    if (fd < 0) {
        failure_ = std::strerror(errno);
        return;
    }
    socket_ = fd;
    // The socket is non-blocking, so connect returns at once. Usually it gives EINPROGRESS, which
    // becomes Connecting. A 0 gives Connected.
    state_ = StateOf(connect(fd, a.ai_addr, a.ai_addrlen) == 0 ? 0 : errno, failure_);
}

TcpAttempt::~TcpAttempt() {
    if (socket_ >= 0) {
        close(static_cast<int>(socket_));
    }
}

// Polls only while Connecting; any other state is final and returned as it is. Writability means
// the connect has finished either way, and SO_ERROR tells which way.
TcpAttemptState TcpAttempt::Wait(int ms) {
    if (state_ != TcpAttemptState::Connecting) {
        return state_;
    }
    pollfd pfd{static_cast<int>(socket_), POLLOUT, 0};
    if (poll(&pfd, 1, ms) <= 0) {
        return state_;  // no answer yet (or a signal): the caller waits on
    }
    int error = 0;
    socklen_t size = sizeof error;
    if (getsockopt(static_cast<int>(socket_), SOL_SOCKET, SO_ERROR, &error, &size) != 0) {
        error = errno;
    }
    // An SO_ERROR of EINPROGRESS after writability would keep the attempt Connecting forever, so
    // it is turned into EIO and becomes Failed.
    state_ = StateOf(error == EINPROGRESS ? EIO : error, failure_);
    return state_;
}

// std::exchange leaves socket_ at -1, so the destructor does not close the descriptor the TcpPort
// now owns. TCP_NODELAY sends small writes without delay. SO_KEEPALIVE lets a silent dead peer be
// noticed. Failures of either setsockopt are ignored.
std::unique_ptr<SerialPort> TcpAttempt::Take() {
    if (state_ != TcpAttemptState::Connected) {
        return nullptr;
    }
    const int fd = static_cast<int>(std::exchange(socket_, -1));
    const int on = 1;
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    setsockopt(fd, SOL_SOCKET, SO_KEEPALIVE, &on, sizeof on);
    return std::make_unique<TcpPort>(fd);
}

}  // namespace kq
