#include "config/LocalFiles.h"

#include <algorithm>
#include <optional>
#include <system_error>

#include "platform/LocalFile.h"

namespace kq {
namespace {

namespace fs = std::filesystem;

char LowerAscii(char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

bool EndsWithIgnoringCase(std::string_view text, std::string_view ending) {
    if (ending.size() > text.size()) {
        return false;
    }
    return std::equal(ending.begin(), ending.end(), text.end() - static_cast<long>(ending.size()),
                      [](char a, char b) { return LowerAscii(a) == LowerAscii(b); });
}

// Where a write to path lands: path itself, or the file its symbolic links lead to.
// Nothing when the links go round in circles.
std::optional<fs::path> FollowLinks(const fs::path& path) {
    fs::path at = path;
    for (int hop = 0; hop < 40; ++hop) {
        std::error_code error;
        if (!fs::is_symlink(at, error)) {
            return at;
        }
        const fs::path next = fs::read_symlink(at, error);
        if (error) {
            return std::nullopt;
        }
        at = next.is_absolute() ? next : at.parent_path() / next;
    }
    return std::nullopt;
}

// "is a named pipe, not a file" and the like, for a name that is there but no file.
std::string KindOf(fs::file_type type) {
    switch (type) {
        case fs::file_type::directory:
            return "is a folder, not a file";
        case fs::file_type::fifo:
            return "is a named pipe, not a file";
        case fs::file_type::character:
        case fs::file_type::block:
            return "is a device, not a file";
        case fs::file_type::socket:
            return "is a socket, not a file";
        default:
            return "is not a regular file";
    }
}

}  // namespace

fs::path WithExtension(const fs::path& path, std::string_view ext) {
    const std::string text = path.string();
    if (EndsWithIgnoringCase(text, ext)) {
        return path;
    }
    fs::path extended = path;
    extended += std::string(ext);
    return extended;
}

FileReadResult ReadWholeFile(const fs::path& path, std::size_t maxBytes) {
    FileReadResult result;
    ReadableFile file = ReadableFile::Open(path);
    if (!file.IsOpen()) {
        result.status = FileReadStatus::CannotOpen;
        result.error = path.string() + " " + file.ErrorText();
        return result;
    }
    if (file.Size() > maxBytes) {
        result.status = FileReadStatus::TooLarge;
        result.error = path.string() + " is larger than " + std::to_string(maxBytes) + " bytes";
        return result;
    }
    // One byte more than the file held is asked for: a file that grew since it was
    // opened delivers it and is not taken.
    std::vector<uint8_t> bytes(static_cast<std::size_t>(file.Size()) + 1);
    std::size_t got = 0;
    while (got < bytes.size()) {
        const std::optional<std::size_t> n = file.Read({bytes.data() + got, bytes.size() - got});
        if (!n) {
            result.status = FileReadStatus::ReadError;
            result.error = "cannot read " + path.string();
            return result;
        }
        if (*n == 0) {
            break;
        }
        got += *n;
    }
    if (got > file.Size()) {
        result.status = FileReadStatus::ReadError;
        result.error = path.string() + " changed while it was read";
        return result;
    }
    bytes.resize(got);
    result.status = FileReadStatus::Ok;
    result.bytes = std::move(bytes);
    return result;
}

FileWriteResult WriteFileAtomically(const fs::path& path, std::span<const uint8_t> bytes) {
    const std::optional<fs::path> target = FollowLinks(path);
    if (!target) {
        return {false, "cannot follow the symbolic links of " + path.string()};
    }
    // Only a regular file is replaced: a pipe, a device or a folder at the name (or at
    // the end of its links) is left as it is.
    std::error_code error;
    const fs::file_status status = fs::symlink_status(*target, error);
    if (!error && fs::exists(status) && !fs::is_regular_file(status)) {
        return {false, path.string() + " " + KindOf(status.type()) + "; nothing was written"};
    }
    ReplaceResult replaced = ReplaceFileDurably(*target, bytes);
    return {replaced.ok, std::move(replaced.error)};
}

}  // namespace kq
