#pragma once
// Files on the PC as the tool reads and replaces them. Reading takes regular files
// only and never waits in open(): a named pipe, a device or a folder given as a file
// is refused before anything is read from it. Replacing writes a new file under a
// name no other process can hold, puts it on the disk and renames it over the old.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>

namespace kq {

enum class FileOpenError {
    None,
    Missing,     // nothing of that name, or a folder on the way is missing
    NotRegular,  // a folder, a named pipe, a device, a socket
    Denied,      // the system refused access
    Failed,      // any other reason; see the text
};

// A regular file open for reading; closed when destroyed.
class ReadableFile {
  public:
    // Opens path when it is a regular file (symbolic links followed). On failure the
    // object holds no handle and Error and ErrorText say why.
    static ReadableFile Open(const std::filesystem::path& path);

    ReadableFile(ReadableFile&& other) noexcept;
    ReadableFile& operator=(ReadableFile&& other) noexcept;
    ReadableFile(const ReadableFile&) = delete;
    ReadableFile& operator=(const ReadableFile&) = delete;
    ~ReadableFile();

    bool IsOpen() const { return error_ == FileOpenError::None; }
    FileOpenError Error() const { return error_; }
    // "is a named pipe, not a file" and the like: words to follow the file's name.
    const std::string& ErrorText() const { return errorText_; }
    // The length the file had when it was opened.
    uint64_t Size() const { return size_; }
    // Reads up to into.size() bytes: the count read (0 at the end), or nothing when
    // the read failed.
    std::optional<size_t> Read(std::span<uint8_t> into);

  private:
    ReadableFile() = default;
    void Close();
    intptr_t handle_ = -1;  // descriptor or HANDLE
    FileOpenError error_ = FileOpenError::Failed;
    std::string errorText_;
    uint64_t size_ = 0;
};

// A regular file open for appending, created when missing; closed when destroyed.
class AppendableFile {
  public:
    // Opens path for appending when it is a regular file (symbolic links followed),
    // or creates it when nothing has that name. Never waits in open(): a named pipe, a
    // device or a folder is refused (NotRegular) and nothing is written to it.
    static AppendableFile Open(const std::filesystem::path& path);

    AppendableFile(AppendableFile&& other) noexcept;
    AppendableFile& operator=(AppendableFile&& other) noexcept;
    AppendableFile(const AppendableFile&) = delete;
    AppendableFile& operator=(const AppendableFile&) = delete;
    ~AppendableFile();

    bool IsOpen() const { return error_ == FileOpenError::None; }
    FileOpenError Error() const { return error_; }
    // "is a named pipe, not a file", "cannot be written: access denied" and the like.
    const std::string& ErrorText() const { return errorText_; }
    // Appends all of bytes at the end of the file; false when a write failed.
    bool Append(std::span<const uint8_t> bytes);

  private:
    AppendableFile() = default;
    void Close();
    intptr_t handle_ = -1;  // descriptor or HANDLE
    FileOpenError error_ = FileOpenError::Failed;
    std::string errorText_;
};

struct ReplaceResult {
    bool ok = false;
    std::string error;  // for the user; empty when ok
};

// Writes bytes to a new file beside target, created exclusively under a fresh name
// (with the permissions of the file it replaces, when there is one), flushes it to the
// disk and renames it over target, then flushes the folder where the system allows.
// target must not be a symbolic link: the caller resolves it. On failure target is as
// it was and the new file is gone.
ReplaceResult ReplaceFileDurably(const std::filesystem::path& target,
                                 std::span<const uint8_t> bytes);

}  // namespace kq
