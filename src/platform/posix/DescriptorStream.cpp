#include "platform/posix/DescriptorStream.h"

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>

namespace kq {
namespace {

bool Retry(int error) {
    return error == EAGAIN || error == EWOULDBLOCK || error == EINTR;
}

}  // namespace

int DescriptorStream::Read(uint8_t* buffer, int max, int timeoutMs) {
    if (gone_) {
        return -1;
    }
    // Read before polling: on a pseudo-terminal a read also pushes input the kernel has
    // queued but not yet handed over, which poll() alone would wait for.
    for (;;) {
        const ssize_t got = read(fd_, buffer, static_cast<size_t>(max));
        if (got > 0) {
            return static_cast<int>(got);
        }
        if (got == 0 || !Retry(errno)) {
            // End of file, EIO, a reset: the device, or the peer behind it, has gone.
            gone_ = true;
            return -1;
        }
        if (timeoutMs <= 0) {
            return 0;
        }
        pollfd pfd{fd_, POLLIN, 0};
        const int ready = poll(&pfd, 1, timeoutMs);
        if (ready == 0) {
            return 0;
        }
        if ((ready < 0 && errno != EINTR) || (ready > 0 && (pfd.revents & (POLLERR | POLLNVAL)))) {
            gone_ = true;
            return -1;
        }
        timeoutMs = 0;  // one more read picks up what poll announced (or the hang-up)
    }
}

bool DescriptorStream::Write(const uint8_t* bytes, int n, int stallMs) {
    int done = 0;
    while (!gone_ && done < n) {
        const size_t left = static_cast<size_t>(n - done);
        const ssize_t put =
            socket_ ? send(fd_, bytes + done, left, MSG_NOSIGNAL) : write(fd_, bytes + done, left);
        if (put > 0) {
            done += static_cast<int>(put);
            continue;
        }
        if (put < 0 && !Retry(errno)) {
            gone_ = true;
            break;
        }
        pollfd pfd{fd_, POLLOUT, 0};
        if (poll(&pfd, 1, stallMs) <= 0 || (pfd.revents & (POLLERR | POLLHUP))) {
            break;
        }
    }
    return done == n;
}

}  // namespace kq
