/*
 * Opens a file for appending under an exclusive non-blocking flock, so a second program fails at
 * once rather than waits, and appends by writing every byte, then calling fsync. A failed open
 * returns an object with the message in errorText_. Moves hand the descriptor over and leave the
 * source at -1, so only one object closes it.
 */
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/AppendFile.h"

namespace kq {

AppendFile AppendFile::Open(const std::filesystem::path& path) {
    AppendFile file;
    file.path_ = path;
    const int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOCTTY, 0644);
    if (fd < 0) {
        file.errorText_ = "cannot open " + path.string() + ": " + std::strerror(errno);
        return file;
    }
    // A lock held elsewhere fails at once with EWOULDBLOCK and is reported as in use; the
    // descriptor is closed first.
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        const int error = errno;
        ::close(fd);
        file.errorText_ =
            path.string() + (error == EWOULDBLOCK
                                 ? " is in use by another program"
                                 : ": cannot lock it: " + std::string(std::strerror(error)));
        return file;
    }
    file.handle_ = fd;
    return file;
}

AppendFile::AppendFile(AppendFile&& other) noexcept
    : handle_(other.handle_),
      path_(std::move(other.path_)),
      errorText_(std::move(other.errorText_)) {
    other.handle_ = -1;
}

AppendFile& AppendFile::operator=(AppendFile&& other) noexcept {
    if (this != &other) {
        Close();
        handle_ = other.handle_;
        path_ = std::move(other.path_);
        errorText_ = std::move(other.errorText_);
        other.handle_ = -1;
    }
    return *this;
}

AppendFile::~AppendFile() {
    Close();
}

void AppendFile::Close() {
    if (handle_ != -1) {
        ::close(static_cast<int>(handle_));  // also gives the lock back
        handle_ = -1;
    }
}

bool AppendFile::Append(std::span<const uint8_t> bytes, std::string& error) {
    if (handle_ == -1) {
        error = path_.string() + " is not open";
        return false;
    }
    const int fd = static_cast<int>(handle_);
    for (size_t done = 0; done < bytes.size();) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        // A signal arriving before anything was written is retried rather than failing the append.
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0) {
            error = "cannot write " + path_.string() + ": " + std::strerror(errno);
            return false;
        }
        // Short writes resume where they stopped: 10 of 25 bytes written leaves 15 for the next
        // pass.
        done += static_cast<size_t>(n);
    }
    // Success means the bytes reached the disk, not just the page cache.
    if (::fsync(fd) != 0) {
        error = "cannot put " + path_.string() + " on the disk: " + std::strerror(errno);
        return false;
    }
    return true;
}

}  // namespace kq
