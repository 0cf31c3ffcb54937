#include "config/LocalFiles.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <fstream>
#include <system_error>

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

// A name beside target that no other writer of this process picks at the same time.
fs::path TemporaryBeside(const fs::path& target) {
    static std::atomic<unsigned> counter{0};
    fs::path temp = target;
    temp += ".tmp" + std::to_string(counter++);
    return temp;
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
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        result.status = FileReadStatus::CannotOpen;
        return result;
    }
    // Read one byte more than allowed: a file that delivers it is too large, whatever
    // its reported size (pipes and special files report none).
    std::vector<uint8_t> bytes(maxBytes + 1);
    in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    if (in.bad()) {
        result.status = FileReadStatus::ReadError;
        return result;
    }
    const auto got = static_cast<std::size_t>(in.gcount());
    if (got > maxBytes) {
        result.status = FileReadStatus::TooLarge;
        return result;
    }
    bytes.resize(got);
    result.status = FileReadStatus::Ok;
    result.bytes = std::move(bytes);
    return result;
}

FileWriteResult WriteFileAtomically(const fs::path& path, std::span<const uint8_t> bytes) {
    const fs::path temp = TemporaryBeside(path);
    std::error_code ignored;
    {
        std::ofstream out(temp, std::ios::binary | std::ios::trunc);
        if (!out) {
            return {false, "cannot create " + temp.string()};
        }
        out.write(reinterpret_cast<const char*>(bytes.data()),
                  static_cast<std::streamsize>(bytes.size()));
        out.close();
        if (!out) {
            fs::remove(temp, ignored);
            return {false, "cannot write " + temp.string() + " (disk full?)"};
        }
    }
    std::error_code error;
    fs::rename(temp, path, error);
    if (error) {
        fs::remove(temp, ignored);
        return {false, "cannot replace " + path.string() + ": " + error.message()};
    }
    return {true, {}};
}

}  // namespace kq
