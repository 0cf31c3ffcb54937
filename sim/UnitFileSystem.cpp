/*
 * Simulates the files a unit's shell can reach: the unit's own storage and an SD card, each a map
 * from path to bytes, plus the live configuration block held by reference and shown at one fixed
 * path. Resolve routes every other path to one map and key, refusing any path that is not a plain
 * absolute one. Find, Write and the shell commands in Run all go through it. A file write arrives
 * as Open, any number of Append calls, then Close, and only Close stores the collected bytes.
 * Reboot drops an open file and unmounts the card, but both maps keep their contents.
 */
#include "UnitFileSystem.h"

#include <sstream>
#include <utility>

namespace kq::sim {
namespace {

// Splits on whitespace with no quoting, so "cp a b" gives three words and a path containing a
// space becomes two.
std::vector<std::string> Words(const std::string& line) {
    std::istringstream in(line);
    std::vector<std::string> words;
    for (std::string w; in >> w;) {
        words.push_back(w);
    }
    return words;
}

// Absolute, without empty, "." or ".." components: the only paths the unit accepts.
bool PlainAbsolute(const std::string& path) {
    // For example "/" and "/a/" fail here, while "/a//b" and "/a/../b" fail in the loop below.
    if (path.size() < 2 || path[0] != '/' || path.back() == '/') {
        return false;
    }
    std::istringstream in(path.substr(1));
    for (std::string part; std::getline(in, part, '/');) {
        if (part.empty() || part == "." || part == "..") {
            return false;
        }
    }
    return true;
}

}  // namespace

FileMap* UnitFileSystem::Resolve(const std::string& path, std::string& key) {
    // The current configuration lives outside both maps. Find and Write handle its path before
    // calling here; rm does not, so it gets null for that path.
    if (!PlainAbsolute(path) || path == kCurrentConfigPath) {
        return nullptr;
    }
    const std::string mount = std::string(kCardMountPoint) + "/";
    // Only while the card is mounted: "/mnt/logo.dg1" gives key "/logo.dg1" in cardFiles, keeping
    // the key's leading slash. "/mnt" itself, or any /mnt path while unmounted, lands in the
    // unit's own files.
    if (cardMounted && path.rfind(mount, 0) == 0) {
        key = path.substr(mount.size() - 1);
        return &cardFiles;
    }
    key = path;
    return &files;
}

const std::vector<uint8_t>* UnitFileSystem::Find(const std::string& path) const {
    if (path == kCurrentConfigPath) {
        return &current_;
    }
    std::string key;
    // Resolve writes only the key here and never touches the object, so casting away const lets
    // the lookup share the same routing.
    const FileMap* map = const_cast<UnitFileSystem*>(this)->Resolve(path, key);
    if (map == nullptr) {
        return nullptr;
    }
    const auto it = map->find(key);
    return it == map->end() ? nullptr : &it->second;
}

bool UnitFileSystem::Write(const std::string& path, std::vector<uint8_t> bytes) {
    if (path == kCurrentConfigPath) {
        current_ = std::move(bytes);
        return true;
    }
    std::string key;
    FileMap* map = Resolve(path, key);
    if (map == nullptr) {
        return false;
    }
    (*map)[key] = std::move(bytes);
    return true;
}

bool UnitFileSystem::Run(const std::string& line, std::string& error) {
    const std::vector<std::string> w = Words(line);
    // A blank line is a successful no-op and leaves error untouched.
    if (w.empty()) {
        return true;
    }
    const std::string& command = w[0];
    // A known command with the wrong number of words falls through to the unsupported message at
    // the end.
    if (command == "cp" && w.size() == 3) {
        const std::vector<uint8_t>* source = Find(w[1]);
        if (source == nullptr) {
            error = "cp: can't stat '" + w[1] + "': No such file or directory";
            return false;
        }
        // Because cp goes through Find and Write, it can read and replace the current
        // configuration like any other file.
        if (!Write(w[2], *source)) {
            error = "cp: can't create '" + w[2] + "'";
            return false;
        }
        return true;
    }
    if (command == "mount" && w.size() == 3) {
        if (w[1] != kCardDevice || w[2] != kCardMountPoint) {
            error = "mount: mounting " + w[1] + " on " + w[2] + " failed";
            return false;
        }
        if (cardMounted) {
            error = "mount: " + w[1] + " is already mounted";
            return false;
        }
        cardMounted = true;
        return true;
    }
    if (command == "umount" && w.size() == 2 && w[1] == kCardMountPoint) {
        if (!cardMounted) {
            error = "umount: /mnt: not mounted";
            return false;
        }
        // A file opened under the card and not yet closed keeps the card mounted.
        if (openPath_ && openPath_->rfind(std::string(kCardMountPoint) + "/", 0) == 0) {
            error = "umount: /mnt: target is busy";
            return false;
        }
        cardMounted = false;
        return true;
    }
    if (command == "sync" && w.size() == 1) {
        ++syncs;
        return true;
    }
    if (command == "rm" && w.size() == 2) {
        std::string key;
        FileMap* map = Resolve(w[1], key);
        if (map == nullptr || map->erase(key) == 0) {
            error = "rm: can't remove '" + w[1] + "': No such file or directory";
            return false;
        }
        return true;
    }
    error = "sh: " + command + ": not supported by the simulated unit";
    return false;
}

bool UnitFileSystem::Open(const std::string& path) {
    // Opening another file drops the one still open, as the unit's loader does.
    openPath_.reset();
    pending_.clear();
    std::string key;
    // Only a path no file can have is refused; the file need not exist yet. The previously open
    // file has already been dropped, even when this returns false.
    if (path != kCurrentConfigPath && Resolve(path, key) == nullptr) {
        return false;
    }
    openPath_ = path;
    return true;
}

bool UnitFileSystem::Append(std::span<const uint8_t> bytes) {
    if (!openPath_) {
        return false;
    }
    pending_.insert(pending_.end(), bytes.begin(), bytes.end());
    return true;
}

bool UnitFileSystem::Close() {
    if (!openPath_) {
        return false;
    }
    const std::string path = *openPath_;
    openPath_.reset();
    // Open accepted only resolvable paths. std::exchange leaves pending_ empty for the next file.
    return Write(path, std::exchange(pending_, {}));
}

void UnitFileSystem::Reboot() {
    openPath_.reset();
    pending_.clear();
    // cardFiles keeps its contents, unreachable through /mnt until the next mount.
    cardMounted = false;
}

}  // namespace kq::sim
