/*
 * Keeps a Windows file open for appending, with its handle stored as an integer and -1 meaning
 * none. Open does not fail loudly: on failure the handle stays -1 and errorText_ holds the reason,
 * and a later Append then reports the path as not open. Moves pass the handle across and set the
 * source to -1, so only one object ever closes it. Close runs on destruction, and also before a
 * move-assignment takes over another handle.
 */
#include <windows.h>

#include "platform/AppendFile.h"
#include "platform/win32/SystemMessage.h"

namespace kq {
namespace {

HANDLE Handle(intptr_t h) {
    return reinterpret_cast<HANDLE>(h);
}

}  // namespace

AppendFile AppendFile::Open(const std::filesystem::path& path) {
    AppendFile file;
    file.path_ = path;
    // Others may read it, nobody else may write it while it is held.
    const HANDLE h = CreateFileW(path.c_str(), FILE_APPEND_DATA, FILE_SHARE_READ, nullptr,
                                 OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        const DWORD error = GetLastError();
        // With FILE_SHARE_READ as the share mode, a sharing violation means another open handle
        // conflicts with it, so that case gets its own wording.
        file.errorText_ = path.string() + (error == ERROR_SHARING_VIOLATION
                                               ? " is in use by another program"
                                               : ": cannot open it: " + SystemMessage(error));
        return file;
    }
    file.handle_ = reinterpret_cast<intptr_t>(h);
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
        // Closing first keeps this object's current handle from leaking when it is replaced.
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
        CloseHandle(Handle(handle_));
        handle_ = -1;
    }
}

bool AppendFile::Append(std::span<const uint8_t> bytes, std::string& error) {
    if (handle_ == -1) {
        error = path_.string() + " is not open";
        return false;
    }
    for (size_t done = 0; done < bytes.size();) {
        const size_t left = bytes.size() - done;
        // Writes go in pieces of at most 1 MiB so each count fits a DWORD; for example a 3 MiB
        // span takes three calls, and a short write only advances done by what was written.
        const DWORD chunk = static_cast<DWORD>(left < (1u << 20) ? left : (1u << 20));
        DWORD written = 0;
        if (!WriteFile(Handle(handle_), bytes.data() + done, chunk, &written, nullptr)) {
            error = "cannot write " + path_.string() + ": " + SystemMessage(GetLastError());
            return false;
        }
        done += written;
    }
    // The flush means Append returns true only after the data has reached the disk, not merely the
    // system cache.
    if (!FlushFileBuffers(Handle(handle_))) {
        error = "cannot put " + path_.string() + " on the disk: " + SystemMessage(GetLastError());
        return false;
    }
    return true;
}

}  // namespace kq
