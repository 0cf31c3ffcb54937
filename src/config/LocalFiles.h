#pragma once
// Files on the PC that hold what the unit keeps: configuration blocks and IQ tables.
// Reading never goes past the caller's limit, and writing replaces a file whole.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace kq {

// path with ext appended, unless path already ends with ext compared without regard
// to case (ASCII). Only the end of the path counts: dots in folder names play no part.
std::filesystem::path WithExtension(const std::filesystem::path& path, std::string_view ext);

enum class FileReadStatus { Ok, CannotOpen, TooLarge, ReadError };

struct FileReadResult {
    FileReadStatus status = FileReadStatus::CannotOpen;
    std::vector<uint8_t> bytes;  // the whole file when Ok, empty otherwise
    // What went wrong, naming the file ("x.kqc is a named pipe, not a file"); empty when Ok.
    std::string error;
};

// Reads the whole file when it holds at most maxBytes; a larger file is TooLarge and
// nothing of it is kept. Only a regular file is opened (CannotOpen for a folder, a
// pipe or a device, without waiting on it).
FileReadResult ReadWholeFile(const std::filesystem::path& path, std::size_t maxBytes);

struct FileWriteResult {
    bool ok = false;
    std::string error;  // what went wrong, for the user; empty when ok
};

// Writes bytes to a new file beside path, on the disk before it is renamed over path,
// so that path holds either its old content or all of bytes, never a part, also after
// a power cut. A path that is a symbolic link stays one: the file it leads to is
// replaced. Only a regular file is replaced (or a free name taken): a folder, a named
// pipe or a device is refused, naming it. A failure leaves path as it was and removes
// the new file.
FileWriteResult WriteFileAtomically(const std::filesystem::path& path,
                                    std::span<const uint8_t> bytes);
// The same, false with the reason in error.
inline bool WriteFileAtomically(const std::filesystem::path& path, std::span<const uint8_t> bytes,
                                std::string& error) {
    FileWriteResult written = WriteFileAtomically(path, bytes);
    error = std::move(written.error);
    return written.ok;
}

}  // namespace kq
