// The Windows build has no libgit2, so no backups with history: it says so.

#include "backup/BackupHistory.h"

namespace kq {
namespace {

constexpr const char* kUnavailable =
    "backups with history are not available in the Windows build of kqctl (they need "
    "libgit2, which it does not include); the Linux build has them";

}  // namespace

std::unique_ptr<BackupHistory> OpenBackupHistory(const std::filesystem::path&, std::string& error) {
    error = kUnavailable;
    return nullptr;
}

std::optional<std::vector<uint8_t>> ReadBackupAt(const std::filesystem::path&, const std::string&,
                                                 const std::string&, std::string& error) {
    error = kUnavailable;
    return std::nullopt;
}

}  // namespace kq
