// Serial ports on POSIX systems, numbered from the system's device list: termios, raw 115200 8N1,
// exclusive use, poll()-based waits; each port gets its own settings back when we close it.

#include <fcntl.h>
#include <grp.h>
#include <linux/serial.h>
#include <poll.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/NetworkPorts.h"
#include "platform/SerialDevices.h"
#include "platform/SystemPorts.h"
#include "platform/posix/ProcHolders.h"

namespace kq {
namespace {

// Gives up on a write that the driver does not take within this time (a wedged adapter).
constexpr int kWriteStallMs = 2000;

// What a device was like before we configured it, so that closing it gives it back as
// we found it: a probed console or modem keeps its own settings.
struct SavedLine {
    termios tio{};
    bool hasSerial = false;
    serial_struct serial{};
};

void RestoreLine(int fd, const SavedLine& saved) {
    tcsetattr(fd, TCSANOW, &saved.tio);
    if (saved.hasSerial) {
        serial_struct serial = saved.serial;
        ioctl(fd, TIOCSSERIAL, &serial);
    }
}

class PosixSerialPort : public SerialPort {
  public:
    PosixSerialPort(int fd, const SavedLine& saved) : fd_(fd), saved_(saved) {}
    ~PosixSerialPort() override {
        RestoreLine(fd_, saved_);
        ioctl(fd_, TIOCNXCL);
        flock(fd_, LOCK_UN);
        close(fd_);
    }
    PosixSerialPort(const PosixSerialPort&) = delete;
    PosixSerialPort& operator=(const PosixSerialPort&) = delete;

    int Read(uint8_t* buffer, int max, int timeoutMs) override {
        if (gone_) {
            return -1;
        }
        // Read before polling: on a pseudo-terminal a read also pushes input the kernel
        // has queued but not yet handed over, which poll() alone would wait for.
        for (;;) {
            const ssize_t got = read(fd_, buffer, static_cast<size_t>(max));
            if (got > 0) {
                return static_cast<int>(got);
            }
            if (got == 0 || (errno != EAGAIN && errno != EINTR)) {
                // End of file or EIO: the device or the peer behind it has gone.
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
            if (ready < 0 && errno != EINTR) {
                gone_ = true;
                return -1;
            }
            if (pfd.revents & (POLLERR | POLLNVAL)) {
                gone_ = true;
                return -1;
            }
            timeoutMs = 0;  // one more read picks up what poll announced (or the hang-up)
        }
    }

    bool Write(const uint8_t* bytes, int n) override {
        int done = 0;
        while (!gone_ && done < n) {
            const ssize_t put = write(fd_, bytes + done, static_cast<size_t>(n - done));
            if (put > 0) {
                done += static_cast<int>(put);
                continue;
            }
            if (put < 0 && errno != EAGAIN && errno != EINTR) {
                gone_ = true;
                break;
            }
            pollfd pfd{fd_, POLLOUT, 0};
            if (poll(&pfd, 1, kWriteStallMs) <= 0 || (pfd.revents & (POLLERR | POLLHUP))) {
                break;
            }
        }
        return done == n;
    }

  private:
    int fd_;
    SavedLine saved_;
    bool gone_ = false;
};

// Raw 115200 8N1 with no flow control, from the settings in saved; false may leave the
// line half configured, for the caller to restore.
bool ConfigureLine(int fd, const SavedLine& saved) {
    termios tio = saved.tio;
    cfmakeraw(&tio);
    tio.c_cflag &= ~static_cast<tcflag_t>(CSTOPB | PARENB | CRTSCTS | CSIZE);
    tio.c_cflag |= CS8 | CLOCAL | CREAD;
    tio.c_iflag &= ~static_cast<tcflag_t>(IXON | IXOFF | IXANY);
    // VMIN 1 with O_NONBLOCK: an empty line reads as EAGAIN, so 0 can only mean hang-up.
    tio.c_cc[VMIN] = 1;
    tio.c_cc[VTIME] = 0;
    cfsetispeed(&tio, B115200);
    cfsetospeed(&tio, B115200);
    if (tcsetattr(fd, TCSANOW, &tio) != 0) {
        return false;
    }
    // USB adapters otherwise hold received bytes for up to 16 ms; refusal is harmless.
    if (saved.hasSerial) {
        serial_struct serial = saved.serial;
        serial.flags |= ASYNC_LOW_LATENCY;
        ioctl(fd, TIOCSSERIAL, &serial);
    }
    return true;
}

// Fills in who owns the device and its permission bits, for advice on a refusal.
void TakeOwnership(const std::string& path, OpenFailure& failure) {
    struct stat info {};
    if (stat(path.c_str(), &info) != 0) {
        return;
    }
    const group* g = getgrgid(info.st_gid);
    failure.group = g ? g->gr_name : std::to_string(info.st_gid);
    const passwd* u = getpwuid(info.st_uid);
    failure.owner = u ? u->pw_name : std::to_string(info.st_uid);
    failure.mode = static_cast<unsigned>(info.st_mode & 07777);
}

OpenFailure FailureFromErrno(const std::string& path, int error) {
    OpenFailure failure = MakeOpenFailure(OpenError::Failed, path, std::strerror(error));
    switch (error) {
        case ENOENT:
        case ENODEV:
        case ENXIO:
        case EIO:  // a ttyS number with no UART behind it
            failure.error = OpenError::Missing;
            break;
        case EACCES:
        case EPERM:
            failure.error = OpenError::PermissionDenied;
            TakeOwnership(path, failure);
            break;
        case EBUSY:
        case EWOULDBLOCK:
            failure.error = OpenError::Busy;
            break;
        case ENOTTY:
            failure.error = OpenError::NotSerial;
            break;
        default:
            break;
    }
    return failure;
}

// Null with failure filled when the path does not give a usable serial line; the
// descriptor is then closed and the device left as it was.
std::unique_ptr<SerialPort> OpenDevice(const std::string& path, OpenFailure& failure) {
    const int fd = open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        failure = FailureFromErrno(path, errno);
        return nullptr;
    }
    SavedLine saved;
    if (!isatty(fd) || tcgetattr(fd, &saved.tio) != 0) {
        close(fd);
        failure = MakeOpenFailure(OpenError::NotSerial, path);
        return nullptr;
    }
    // flock keeps out our own programs even when run as root (TIOCEXCL does not bind root).
    if (flock(fd, LOCK_EX | LOCK_NB) != 0 || ioctl(fd, TIOCEXCL) != 0) {
        failure = FailureFromErrno(path, errno);
        if (failure.error == OpenError::Failed) {
            failure.error = OpenError::Busy;
        }
        close(fd);  // also drops a lock we may hold
        return nullptr;
    }
    saved.hasSerial = ioctl(fd, TIOCGSERIAL, &saved.serial) == 0;
    if (!ConfigureLine(fd, saved)) {
        failure = FailureFromErrno(path, errno);
        RestoreLine(fd, saved);
        ioctl(fd, TIOCNXCL);
        close(fd);
        return nullptr;
    }
    return std::make_unique<PosixSerialPort>(fd, saved);
}

std::string FillPattern(const std::string& pattern, int number) {
    std::string path = pattern;
    const auto at = path.find("%d");
    if (at != std::string::npos) {
        path.replace(at, 2, std::to_string(number));
    }
    return path;
}

// Port p is the p-th device of the latest look at the system, or, with KQIFACE_PORTS
// set (a path pattern with one %d), the pattern's path for p.
class PosixPortOpener : public PortOpener {
  public:
    explicit PosixPortOpener(const SystemRoots& roots) : roots_(roots) {
        if (const char* pattern = std::getenv("KQIFACE_PORTS"); pattern && *pattern) {
            pattern_ = pattern;
        }
        Refresh();
    }

    void Refresh() override {
        consoles_ = ConsolePaths(roots_);
        if (pattern_.empty()) {
            devices_ = ListSerialDevices(roots_);
        }
    }

    std::string PathOf(int number) const override {
        if (!pattern_.empty()) {
            return FillPattern(pattern_, number);
        }
        return number >= 0 && static_cast<size_t>(number) < devices_.size()
                   ? devices_[static_cast<size_t>(number)].path
                   : std::string();
    }

    std::unique_ptr<SerialPort> Open(int number) override {
        const std::string path = PathOf(number);
        if (path.empty()) {
            last_ = {};  // Missing, with no device to name
            return nullptr;
        }
        return OpenPath(path);
    }

    std::unique_ptr<SerialPort> OpenPath(const std::string& path) override {
        if (IsConsole(path)) {
            last_ = MakeOpenFailure(OpenError::Failed, path,
                                    "it is the system console, which is never used");
            return nullptr;
        }
        last_ = MakeOpenFailure(OpenError::Missing, path);
        return OpenDevice(path, last_);
    }

    OpenFailure LastOpenFailure() const override { return last_; }

    std::vector<PortHolder> Holders(const std::string& path) const override {
        return posix::FindHolders(path, roots_.proc);
    }

  private:
    // Whether path is (a link to) an active console's node.
    bool IsConsole(const std::string& path) const {
        return std::any_of(consoles_.begin(), consoles_.end(),
                           [&](const std::string& console) { return SameDevice(console, path); });
    }

    SystemRoots roots_;
    std::string pattern_;
    std::vector<std::string> consoles_;
    std::vector<SerialDevice> devices_;
    OpenFailure last_;
};

}  // namespace

std::unique_ptr<PortOpener> MakeSystemPortOpener(const SystemRoots& roots) {
    return WithNetworkPorts(std::make_unique<PosixPortOpener>(roots));
}

}  // namespace kq
