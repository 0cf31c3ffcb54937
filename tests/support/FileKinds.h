#pragma once
// Names that are not what a file reader expects: the cases every reader of the tool
// must refuse with a reason, without waiting on any of them.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <future>
#include <string>
#include <vector>

#include "FileBytes.h"

namespace kq::test {

struct FileKind {
    const char* name;
    // Makes path one of these; regular content where it is a file.
    std::function<void(const std::filesystem::path& path)> make;
    bool readable;       // a regular file (perhaps behind a link) that must be read
    const char* reason;  // words the refusal contains
};

inline std::vector<FileKind> FileKinds(const std::vector<uint8_t>& content) {
    namespace fs = std::filesystem;
    return {
        {"regular file", [content](const fs::path& p) { WriteBytes(p, content); }, true, ""},
        {"link to a regular file",
         [content](const fs::path& p) {
             WriteBytes(p.string() + ".real", content);
             fs::create_symlink(p.filename().string() + ".real", p);
         },
         true, ""},
        {"missing", [](const fs::path&) {}, false, "does not exist"},
        {"dangling link",
         [](const fs::path& p) { fs::create_symlink(p.filename().string() + ".gone", p); }, false,
         "does not exist"},
        {"folder", [](const fs::path& p) { fs::create_directories(p); }, false, "is a folder"},
        {"link to a folder",
         [](const fs::path& p) {
             fs::create_directories(p.string() + ".d");
             fs::create_symlink(p.filename().string() + ".d", p);
         },
         false, "is a folder"},
        {"named pipe", [](const fs::path& p) { ::mkfifo(p.c_str(), 0600); }, false,
         "is a named pipe"},
        {"device", [](const fs::path& p) { fs::create_symlink("/dev/null", p); }, false,
         "is a device"},
    };
}

// Runs read, which may touch a named pipe at path; false when it had not returned
// within 5 s (a reader blocked in open() is then released by a writer, a writer by a
// reader).
inline bool ReturnsWithoutBlocking(const std::filesystem::path& path, std::function<void()> read) {
    auto done = std::async(std::launch::async, std::move(read));
    if (done.wait_for(std::chrono::seconds(5)) == std::future_status::ready) {
        done.get();
        return true;
    }
    const int reader = ::open(path.c_str(), O_RDONLY | O_NONBLOCK);
    const int writer = ::open(path.c_str(), O_WRONLY | O_NONBLOCK);
    done.wait();
    for (const int fd : {reader, writer}) {
        if (fd >= 0) {
            ::close(fd);
        }
    }
    return false;
}

}  // namespace kq::test
