#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <optional>
#include <random>
#include <string>

#include "platform/LocalFile.h"

namespace kq {
namespace {

std::string KindOf(mode_t mode) {
    if (S_ISDIR(mode)) {
        return "is a folder, not a file";
    }
    if (S_ISFIFO(mode)) {
        return "is a named pipe, not a file";
    }
    if (S_ISCHR(mode) || S_ISBLK(mode)) {
        return "is a device, not a file";
    }
    if (S_ISSOCK(mode)) {
        return "is a socket, not a file";
    }
    return "is not a regular file";
}

FileOpenError ErrorOf(int error) {
    switch (error) {
        case ENOENT:
        case ENOTDIR:
            return FileOpenError::Missing;
        case EACCES:
        case EPERM:
            return FileOpenError::Denied;
        default:
            return FileOpenError::Failed;
    }
}

std::string TextOf(int error) {
    switch (error) {
        case ENOENT:
        case ENOTDIR:
            return "does not exist";
        case EACCES:
        case EPERM:
            return "cannot be read: access denied";
        default:
            return std::string("cannot be opened: ") + std::strerror(error);
    }
}

// Writes all of bytes; false with errno set when a write fails.
bool WriteAll(int fd, std::span<const uint8_t> bytes) {
    size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            return false;
        }
        done += static_cast<size_t>(n);
    }
    return true;
}

std::string Describe(const char* what, const std::filesystem::path& path, int error) {
    return std::string(what) + " " + path.string() + ": " + std::strerror(error);
}

// Takes a descriptor opened without blocking: checks again that it is a regular file
// (the name may have changed since it was looked at), then makes its reads and writes
// block as usual. Nothing closes fd and says what it is instead.
std::optional<struct stat> KeepRegular(int fd, std::string& kind) {
    struct stat opened {};
    if (::fstat(fd, &opened) != 0 || !S_ISREG(opened.st_mode)) {
        kind = KindOf(opened.st_mode);
        ::close(fd);
        return std::nullopt;
    }
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags >= 0) {
        ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
    }
    return opened;
}

}  // namespace

ReadableFile ReadableFile::Open(const std::filesystem::path& path) {
    ReadableFile file;
    // Looked at before opening: opening a device or a pipe has effects of its own
    // (a serial line raises its control lines), so only a regular file is opened.
    struct stat before {};
    if (::stat(path.c_str(), &before) != 0) {
        file.error_ = ErrorOf(errno);
        file.errorText_ = TextOf(errno);
        return file;
    }
    if (!S_ISREG(before.st_mode)) {
        file.error_ = FileOpenError::NotRegular;
        file.errorText_ = KindOf(before.st_mode);
        return file;
    }
    // Non-blocking: should the name have become a pipe since, open() still returns.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) {
        file.error_ = ErrorOf(errno);
        file.errorText_ = TextOf(errno);
        return file;
    }
    const auto opened = KeepRegular(fd, file.errorText_);
    if (!opened) {
        file.error_ = FileOpenError::NotRegular;
        return file;
    }
    file.handle_ = fd;
    file.error_ = FileOpenError::None;
    file.size_ = static_cast<uint64_t>(opened->st_size);
    return file;
}

std::optional<size_t> ReadableFile::Read(std::span<uint8_t> into) {
    if (handle_ < 0) {
        return std::nullopt;
    }
    for (;;) {
        const ssize_t n = ::read(static_cast<int>(handle_), into.data(), into.size());
        if (n >= 0) {
            return static_cast<size_t>(n);
        }
        if (errno != EINTR) {
            return std::nullopt;
        }
    }
}

void ReadableFile::Close() {
    if (handle_ >= 0) {
        ::close(static_cast<int>(handle_));
        handle_ = -1;
    }
}

AppendableFile AppendableFile::Open(const std::filesystem::path& path, AppendMode mode) {
    AppendableFile file;
    // Looked at first: only a regular file, or a name that is free, is opened.
    struct stat before {};
    if (::stat(path.c_str(), &before) == 0 && !S_ISREG(before.st_mode)) {
        file.error_ = FileOpenError::NotRegular;
        file.errorText_ = KindOf(before.st_mode);
        return file;
    }
    // Non-blocking: a pipe made under the name since returns at once (ENXIO without a
    // reader), and is refused by its type below.
    const int fd = ::open(path.c_str(),
                          O_WRONLY | O_APPEND | O_CREAT | O_NONBLOCK | O_CLOEXEC | O_NOCTTY, 0666);
    if (fd < 0) {
        const int error = errno;
        file.error_ = error == ENXIO ? FileOpenError::NotRegular : ErrorOf(error);
        file.errorText_ = error == ENXIO ? "is a named pipe or a device, not a file"
                          : ErrorOf(error) == FileOpenError::Denied
                              ? "cannot be written: access denied"
                              : TextOf(error);
        return file;
    }
    if (!KeepRegular(fd, file.errorText_)) {
        file.error_ = FileOpenError::NotRegular;
        return file;
    }
    // The lock goes with the descriptor: closing it gives the file back.
    if (mode.exclusive && ::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        const int error = errno;
        ::close(fd);
        file.error_ = error == EWOULDBLOCK ? FileOpenError::InUse : FileOpenError::Failed;
        file.errorText_ = error == EWOULDBLOCK
                              ? "is in use by another program"
                              : std::string("cannot be locked: ") + std::strerror(error);
        return file;
    }
    file.handle_ = fd;
    file.error_ = FileOpenError::None;
    file.durable_ = mode.durable;
    return file;
}

bool AppendableFile::Append(std::span<const uint8_t> bytes, std::string* why) {
    const auto fail = [why](const char* what) {
        if (why != nullptr) {
            *why = std::string(what) + std::strerror(errno);
        }
        return false;
    };
    if (handle_ < 0) {
        errno = EBADF;
        return fail("cannot be written: ");
    }
    if (!WriteAll(static_cast<int>(handle_), bytes)) {
        return fail("cannot be written: ");
    }
    if (durable_ && ::fsync(static_cast<int>(handle_)) != 0) {
        return fail("could not be put on the disk: ");
    }
    return true;
}

void AppendableFile::Close() {
    if (handle_ >= 0) {
        ::close(static_cast<int>(handle_));
        handle_ = -1;
    }
}

ReplaceResult ReplaceFileDurably(const std::filesystem::path& target,
                                 std::span<const uint8_t> bytes) {
    // The new file takes the permissions of the one it replaces; a new name those of
    // any new file (0666 less the umask).
    mode_t mode = 0666;
    struct stat existing {};
    const bool replacing = ::stat(target.c_str(), &existing) == 0 && S_ISREG(existing.st_mode);
    if (replacing) {
        mode = existing.st_mode & 07777;
    }
    static std::atomic<unsigned> counter{0};
    std::random_device random;
    std::filesystem::path temp;
    int fd = -1;
    for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
        temp = target;
        temp += ".tmp" + std::to_string(::getpid()) + "-" + std::to_string(counter++) + "-" +
                std::to_string(random());
        // O_EXCL with O_NOFOLLOW: a name somebody else made, or a link planted there,
        // is never written through.
        fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
        if (fd < 0 && errno != EEXIST) {
            return {false, Describe("cannot create", temp, errno)};
        }
    }
    if (fd < 0) {
        return {false, "cannot create a new file beside " + target.string()};
    }
    if (replacing) {
        ::fchmod(fd, mode);  // the umask must not narrow what the old file allowed
    }
    if (!WriteAll(fd, bytes) || ::fsync(fd) != 0) {
        const int error = errno;
        ::close(fd);
        ::unlink(temp.c_str());
        return {false, Describe("cannot write", temp, error)};
    }
    if (::close(fd) != 0) {
        const int error = errno;
        ::unlink(temp.c_str());
        return {false, Describe("cannot write", temp, error)};
    }
    if (::rename(temp.c_str(), target.c_str()) != 0) {
        const int error = errno;
        ::unlink(temp.c_str());
        return {false, Describe("cannot replace", target, error)};
    }
    // The rename itself reaches the disk only with its folder.
    const std::filesystem::path folder =
        target.has_parent_path() ? target.parent_path() : std::filesystem::path(".");
    const int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir >= 0) {
        ::fsync(dir);
        ::close(dir);
    }
    return {true, {}};
}

}  // namespace kq
