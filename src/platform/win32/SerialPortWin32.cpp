// Serial ports on Windows: \\.\COM<p>, exclusive, 115200 8N1 over the driver's other
// settings; waits sleep in ReadFile; each port gets its own settings back at close.

#include <windows.h>

#include <string>

#include "platform/NetworkPorts.h"
#include "platform/SystemPorts.h"
#include "platform/win32/CommTimeouts.h"
#include "platform/win32/SystemMessage.h"

namespace kq {
namespace {

class Win32SerialPort : public SerialPort {
  public:
    Win32SerialPort(HANDLE handle, const DCB& savedState, const COMMTIMEOUTS& savedTimeouts)
        : handle_(handle), savedState_(savedState), savedTimeouts_(savedTimeouts) {}
    ~Win32SerialPort() override {
        SetCommState(handle_, &savedState_);
        SetCommTimeouts(handle_, &savedTimeouts_);
        CloseHandle(handle_);
    }
    Win32SerialPort(const Win32SerialPort&) = delete;
    Win32SerialPort& operator=(const Win32SerialPort&) = delete;

    int Read(uint8_t* buffer, int max, int timeoutMs) override {
        if (gone_ || max <= 0) {
            return gone_ ? -1 : 0;
        }
        const int wait = timeoutMs > 0 ? timeoutMs : 0;
        if (wait != appliedWait_) {
            COMMTIMEOUTS timeouts = win32::ReadTimeoutsFor(wait);
            if (!SetCommTimeouts(handle_, &timeouts)) {
                return Failed();
            }
            appliedWait_ = wait;
        }
        DWORD got = 0;
        if (!ReadFile(handle_, buffer, static_cast<DWORD>(max), &got, nullptr)) {
            return Failed();
        }
        return static_cast<int>(got);
    }

    bool Write(const uint8_t* bytes, int n) override {
        int done = 0;
        while (!gone_ && done < n) {
            DWORD put = 0;
            if (!WriteFile(handle_, bytes + done, static_cast<DWORD>(n - done), &put, nullptr)) {
                Failed();
                break;
            }
            if (put == 0) {
                break;  // the write time-out ran out: a wedged line
            }
            done += static_cast<int>(put);
        }
        return done == n;
    }

  private:
    // A line error (framing, overrun) stops the driver until cleared and costs nothing
    // more; when even the clearing fails, the device has gone.
    int Failed() {
        DWORD errors = 0;
        if (!ClearCommError(handle_, &errors, nullptr)) {
            gone_ = true;
            return -1;
        }
        return 0;
    }

    HANDLE handle_;
    DCB savedState_;
    COMMTIMEOUTS savedTimeouts_;
    int appliedWait_ = -1;
    bool gone_ = false;
};

OpenFailure FailureFromError(const std::string& device, DWORD error) {
    switch (error) {
        case ERROR_FILE_NOT_FOUND:
        case ERROR_PATH_NOT_FOUND:
            return MakeOpenFailure(OpenError::Missing, device);
        case ERROR_ACCESS_DENIED:  // what a COM port held by another program answers
        case ERROR_SHARING_VIOLATION:
            return MakeOpenFailure(OpenError::Busy, device);
        default:
            return MakeOpenFailure(OpenError::Failed, device, SystemMessage(error));
    }
}

class Win32PortOpener : public PortOpener {
  public:
    std::unique_ptr<SerialPort> Open(int number) override { return OpenPath(PathOf(number)); }

    std::string PathOf(int number) const override { return "\\\\.\\COM" + std::to_string(number); }

    // A path such as \\.\COM12 or COM3, opened as given.
    std::unique_ptr<SerialPort> OpenPath(const std::string& device) override {
        const std::wstring path(device.begin(), device.end());
        HANDLE handle = CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                                    OPEN_EXISTING, 0, nullptr);
        if (handle == INVALID_HANDLE_VALUE) {
            last_ = FailureFromError(device, GetLastError());
            return nullptr;
        }
        DCB saved{};
        saved.DCBlength = sizeof saved;
        COMMTIMEOUTS savedTimeouts{};
        if (!GetCommState(handle, &saved) || !GetCommTimeouts(handle, &savedTimeouts)) {
            CloseHandle(handle);
            last_ = MakeOpenFailure(OpenError::NotSerial, device);
            return nullptr;
        }
        // The line settings the unit needs; every other member stays as the driver has it.
        DCB line = saved;
        line.BaudRate = CBR_115200;
        line.ByteSize = 8;
        line.Parity = NOPARITY;
        line.StopBits = ONESTOPBIT;
        // A driver that refuses the line settings is judged by whether the unit answers;
        // one that refuses time-outs is not usable, as a read would block for good.
        SetCommState(handle, &line);
        COMMTIMEOUTS timeouts = win32::ReadTimeoutsFor(0);
        if (!SetCommTimeouts(handle, &timeouts)) {
            last_ = FailureFromError(device, GetLastError());
            SetCommState(handle, &saved);
            CloseHandle(handle);
            return nullptr;
        }
        return std::make_unique<Win32SerialPort>(handle, saved, savedTimeouts);
    }

    OpenFailure LastOpenFailure() const override { return last_; }

  private:
    OpenFailure last_;
};

}  // namespace

std::unique_ptr<PortOpener> MakeSystemPortOpener(const SystemRoots&) {
    return WithNetworkPorts(std::make_unique<Win32PortOpener>());
}

}  // namespace kq
