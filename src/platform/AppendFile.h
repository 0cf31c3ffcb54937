#pragma once
// A file that only grows, by whole appends each on the disk before the call returns,
// and that one process holds at a time: the production line's records. Two runs given
// the same file must not interleave their records or hand out the same reference.

#include <cstdint>
#include <filesystem>
#include <span>
#include <string>

namespace kq {

class AppendFile {
  public:
    // Opens path for appending, creating it when missing (its folder must exist), and
    // takes it for this process. On failure nothing is held and ErrorText says why
    // ("is in use by another program" when another process holds it).
    static AppendFile Open(const std::filesystem::path& path);
    AppendFile(AppendFile&& other) noexcept;
    AppendFile& operator=(AppendFile&& other) noexcept;
    AppendFile(const AppendFile&) = delete;
    AppendFile& operator=(const AppendFile&) = delete;
    ~AppendFile();

    bool IsOpen() const { return handle_ != -1; }
    const std::string& ErrorText() const { return errorText_; }
    // Appends bytes at the end and flushes them to the disk. False with the reason in
    // error; the file may then hold a part of bytes at its end.
    bool Append(std::span<const uint8_t> bytes, std::string& error);

  private:
    AppendFile() = default;
    void Close();
    intptr_t handle_ = -1;  // descriptor or HANDLE
    std::filesystem::path path_;
    std::string errorText_;
};

}  // namespace kq
