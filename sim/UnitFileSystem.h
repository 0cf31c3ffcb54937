#pragma once
// The file system of a simulated model-0x82 unit, as far as the tool reaches it: the
// shell lines it sends, the files it writes, and the SD card mounted at /mnt.

#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace kq::sim {

using FileMap = std::map<std::string, std::vector<uint8_t>>;

// Where the unit keeps its current and default configuration.
inline constexpr const char* kCurrentConfigPath = "/KQ350HD/current11.cfg";
inline constexpr const char* kDefaultConfigPath = "/KQ350HD/default11.cfg";
inline constexpr const char* kCardDevice = "/dev/mmcblk0p1";
inline constexpr const char* kCardMountPoint = "/mnt";

class UnitFileSystem {
  public:
    // The current configuration is the unit's live block: the shell sees it as a file.
    explicit UnitFileSystem(std::vector<uint8_t>& currentConfig) : current_(currentConfig) {}

    // Runs one shell line: cp, mount, umount, sync and rm. False, with the shell's
    // complaint in error, for anything else or a command that fails; nothing changes then.
    bool Run(const std::string& line, std::string& error);

    // File writing through command 0xA0. What is written goes to the file only when
    // it is closed: until then the file keeps its old content, and a file dropped
    // unclosed (another open, a restart) leaves it as it was.
    bool Open(const std::string& path);
    bool Append(std::span<const uint8_t> bytes);
    bool Close();
    bool FileOpen() const { return openPath_.has_value(); }
    const std::optional<std::string>& OpenPath() const { return openPath_; }

    // What a restart does: open files are dropped and the card is unmounted.
    void Reboot();

    // The file at an absolute path, as the shell would resolve it; null when absent.
    const std::vector<uint8_t>* Find(const std::string& path) const;

    bool cardMounted = false;
    int syncs = 0;
    FileMap files;      // the unit's own storage, by absolute path
    FileMap cardFiles;  // the SD card, by path from its root ("/logo.dg1")

  private:
    // The map and key a path lands in; null map for a path no file can have.
    FileMap* Resolve(const std::string& path, std::string& key);
    bool Write(const std::string& path, std::vector<uint8_t> bytes);

    std::vector<uint8_t>& current_;
    std::optional<std::string> openPath_;
    std::vector<uint8_t> pending_;  // written to the open file, not yet closed
};

}  // namespace kq::sim
