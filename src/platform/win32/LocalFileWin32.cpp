/*
 * Opens local files for reading or appending on Windows, and replaces a file by writing a new one
 * beside it and moving it over. ReadableFile and AppendableFile each keep a handle as an integer,
 * with -1 for none, plus an error kind and text that Open sets. ErrorOf picks the error kind and
 * TextOf the wording. Both Open functions reject a folder first, then any handle that is not a
 * disk file, so a pipe or device never becomes an open file.
 */
#include <windows.h>

#include <atomic>
#include <random>
#include <string>

#include "platform/LocalFile.h"
#include "platform/win32/SystemMessage.h"

namespace kq {
namespace {

// Sorts Windows error codes into the failure kinds callers act on; any code not listed counts as
// Failed.
FileOpenError ErrorOf(DWORD error) {
    switch (error) {
        case ERROR_FILE_NOT_FOUND:
        case ERROR_PATH_NOT_FOUND:
        case ERROR_INVALID_NAME:
            return FileOpenError::Missing;
        case ERROR_ACCESS_DENIED:
        case ERROR_SHARING_VIOLATION:
            return FileOpenError::Denied;
        default:
            return FileOpenError::Failed;
    }
}

// A missing file gets a plain phrase; the other kinds add the system's own text.
std::string TextOf(DWORD error) {
    switch (ErrorOf(error)) {
        case FileOpenError::Missing:
            return "does not exist";
        case FileOpenError::Denied:
            return "cannot be read: " + SystemMessage(error);
        default:
            return "cannot be opened: " + SystemMessage(error);
    }
}

HANDLE Handle(intptr_t h) {
    return reinterpret_cast<HANDLE>(h);
}

}  // namespace

ReadableFile ReadableFile::Open(const std::filesystem::path& path) {
    ReadableFile file;
    // The attributes are checked before opening so that a folder is reported as NotRegular with
    // its own message.
    const DWORD attributes = GetFileAttributesW(path.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) {
        const DWORD error = GetLastError();
        file.error_ = ErrorOf(error);
        file.errorText_ = TextOf(error);
        return file;
    }
    if (attributes & FILE_ATTRIBUTE_DIRECTORY) {
        file.error_ = FileOpenError::NotRegular;
        file.errorText_ = "is a folder, not a file";
        return file;
    }
    // Pipes and devices open without waiting here; they are told apart by their type.
    const HANDLE h = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                 nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        const DWORD error = GetLastError();
        file.error_ = ErrorOf(error);
        file.errorText_ = TextOf(error);
        return file;
    }
    LARGE_INTEGER size{};
    // Only a disk file whose size can be read is accepted; the handle is closed on rejection, so a
    // failed Open leaves nothing open.
    if (GetFileType(h) != FILE_TYPE_DISK || !GetFileSizeEx(h, &size)) {
        CloseHandle(h);
        file.error_ = FileOpenError::NotRegular;
        file.errorText_ = "is a pipe or a device, not a file";
        return file;
    }
    file.handle_ = reinterpret_cast<intptr_t>(h);
    file.error_ = FileOpenError::None;
    file.size_ = static_cast<uint64_t>(size.QuadPart);
    return file;
}

std::optional<size_t> ReadableFile::Read(std::span<uint8_t> into) {
    if (handle_ == -1) {
        return std::nullopt;
    }
    DWORD got = 0;
    // Asks for at most 0x40000000 bytes per call so the count fits a DWORD. A successful read that
    // returns 0 means end of file.
    const DWORD want = into.size() > 0x40000000 ? 0x40000000 : static_cast<DWORD>(into.size());
    if (!ReadFile(Handle(handle_), into.data(), want, &got, nullptr)) {
        return std::nullopt;
    }
    return static_cast<size_t>(got);
}

void ReadableFile::Close() {
    if (handle_ != -1) {
        CloseHandle(Handle(handle_));
        handle_ = -1;
    }
}

AppendableFile AppendableFile::Open(const std::filesystem::path& path) {
    AppendableFile file;
    const DWORD attributes = GetFileAttributesW(path.c_str());
    // A path that does not exist yet passes this check, because OPEN_ALWAYS below creates it.
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY)) {
        file.error_ = FileOpenError::NotRegular;
        file.errorText_ = "is a folder, not a file";
        return file;
    }
    // Pipes and devices open without waiting here; they are told apart by their type.
    const HANDLE h = CreateFileW(path.c_str(), FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                 nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        const DWORD error = GetLastError();
        file.error_ = ErrorOf(error);
        // Denied is reworded for writing; the other kinds keep TextOf's wording.
        file.errorText_ = file.error_ == FileOpenError::Denied
                              ? "cannot be written: " + SystemMessage(error)
                              : TextOf(error);
        return file;
    }
    if (GetFileType(h) != FILE_TYPE_DISK) {
        CloseHandle(h);
        file.error_ = FileOpenError::NotRegular;
        file.errorText_ = "is a pipe or a device, not a file";
        return file;
    }
    file.handle_ = reinterpret_cast<intptr_t>(h);
    file.error_ = FileOpenError::None;
    return file;
}

bool AppendableFile::Append(std::span<const uint8_t> bytes) {
    if (handle_ == -1) {
        return false;
    }
    size_t done = 0;
    while (done < bytes.size()) {
        const DWORD want =
            bytes.size() - done > 0x40000000 ? 0x40000000 : static_cast<DWORD>(bytes.size() - done);
        DWORD put = 0;
        // A write that takes no bytes counts as failure, so the loop cannot spin without making
        // progress.
        if (!WriteFile(Handle(handle_), bytes.data() + done, want, &put, nullptr) || put == 0) {
            return false;
        }
        done += put;
    }
    return true;
}

void AppendableFile::Close() {
    if (handle_ != -1) {
        CloseHandle(Handle(handle_));
        handle_ = -1;
    }
}

// Writes the bytes to a new temporary file beside target and flushes it, then moves it over
// target. Target is replaced only after every byte has been written and flushed. On any failure
// the temporary file is deleted and target is not touched.
ReplaceResult ReplaceFileDurably(const std::filesystem::path& target,
                                 std::span<const uint8_t> bytes) {
    static std::atomic<unsigned> counter{0};
    std::random_device random;
    std::filesystem::path temp;
    HANDLE h = INVALID_HANDLE_VALUE;
    // Each name joins the process id, a process-wide counter and a random number, as in
    // target.tmp1234-0-987654. Up to 100 names are tried, and only ERROR_FILE_EXISTS leads to
    // another try.
    for (int attempt = 0; attempt < 100 && h == INVALID_HANDLE_VALUE; ++attempt) {
        temp = target;
        temp += ".tmp" + std::to_string(GetCurrentProcessId()) + "-" + std::to_string(counter++) +
                "-" + std::to_string(random());
        // CREATE_NEW: a name that already exists, whoever made it, is never opened.
        h = CreateFileW(temp.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL,
                        nullptr);
        if (h == INVALID_HANDLE_VALUE && GetLastError() != ERROR_FILE_EXISTS) {
            return {false, "cannot create " + temp.string() + ": " + SystemMessage(GetLastError())};
        }
    }
    if (h == INVALID_HANDLE_VALUE) {
        return {false, "cannot create a new file beside " + target.string()};
    }
    size_t done = 0;
    bool ok = true;
    // A short write advances done by the count written; a failed write ends the loop with ok
    // false.
    while (ok && done < bytes.size()) {
        const size_t left = bytes.size() - done;
        const DWORD want = left > 0x40000000 ? 0x40000000 : static_cast<DWORD>(left);
        DWORD wrote = 0;
        ok = WriteFile(h, bytes.data() + done, want, &wrote, nullptr) != 0;
        done += wrote;
    }
    ok = ok && FlushFileBuffers(h);
    // The error code is taken before CloseHandle, which could otherwise change the last error.
    const DWORD writeError = ok ? 0 : GetLastError();
    CloseHandle(h);
    if (!ok) {
        DeleteFileW(temp.c_str());
        return {false, "cannot write " + temp.string() + ": " + SystemMessage(writeError)};
    }
    // REPLACE_EXISTING lets the move overwrite target; WRITE_THROUGH makes the call return only
    // once the move has been written to disk.
    if (!MoveFileExW(temp.c_str(), target.c_str(),
                     MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
        const DWORD error = GetLastError();
        DeleteFileW(temp.c_str());
        return {false, "cannot replace " + target.string() + ": " + SystemMessage(error)};
    }
    return {true, {}};
}

}  // namespace kq
