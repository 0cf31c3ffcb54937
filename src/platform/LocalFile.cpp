// What every system's file handle shares: ownership moves, and closing at the end.
#include "platform/LocalFile.h"

#include <utility>

namespace kq {

// The moved-from file is left with handle -1 and error Failed, so IsOpen reports false for it;
// size_ is a plain number and is copied.
ReadableFile::ReadableFile(ReadableFile&& other) noexcept
    : handle_(std::exchange(other.handle_, -1)),
      error_(std::exchange(other.error_, FileOpenError::Failed)),
      errorText_(std::move(other.errorText_)),
      size_(other.size_) {}

ReadableFile& ReadableFile::operator=(ReadableFile&& other) noexcept {
    if (this != &other) {
        // Any handle this object already holds is released before it takes the other's, and the
        // self check keeps a file assigned to itself from closing its own handle.
        Close();
        handle_ = std::exchange(other.handle_, -1);
        error_ = std::exchange(other.error_, FileOpenError::Failed);
        errorText_ = std::move(other.errorText_);
        size_ = other.size_;
    }
    return *this;
}

ReadableFile::~ReadableFile() {
    Close();
}

// This follows the same moves as ReadableFile, without a size to copy.
AppendableFile::AppendableFile(AppendableFile&& other) noexcept
    : handle_(std::exchange(other.handle_, -1)),
      error_(std::exchange(other.error_, FileOpenError::Failed)),
      errorText_(std::move(other.errorText_)) {}

AppendableFile& AppendableFile::operator=(AppendableFile&& other) noexcept {
    if (this != &other) {
        Close();
        handle_ = std::exchange(other.handle_, -1);
        error_ = std::exchange(other.error_, FileOpenError::Failed);
        errorText_ = std::move(other.errorText_);
    }
    return *this;
}

AppendableFile::~AppendableFile() {
    Close();
}

}  // namespace kq
