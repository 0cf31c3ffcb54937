#pragma once
// Backups with their history: a git repository whose work tree holds what the last
// run read from the units, one commit per run that changed something, so that
// "git log -p" is each unit's history. Builds without libgit2 have none and say so.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace kq {

class BackupHistory {
  public:
    virtual ~BackupHistory() = default;

    struct Recorded {
        std::vector<std::string> changed;  // of the files given, those that differ from before
        std::string commit;                // the new commit's short id; empty when none was made
        std::string error;                 // set when the files could not be committed
    };

    // Commits the files (names relative to the folder, written there already) that differ
    // from the last commit, with the message made from the names of those that changed.
    // No commit when none did.
    virtual Recorded Record(
        const std::vector<std::string>& files,
        const std::function<std::string(const std::vector<std::string>& changed)>& message) = 0;
};

// Opens the repository at folder, making the folder and an empty repository when they
// do not exist. Null with error when it cannot.
std::unique_ptr<BackupHistory> OpenBackupHistory(const std::filesystem::path& folder,
                                                 std::string& error);

// The bytes the file at path (relative to the repository's folder) held at revision:
// "HEAD", "HEAD~2", a commit id, anything git names a commit by. std::nullopt with error.
std::optional<std::vector<uint8_t>> ReadBackupAt(const std::filesystem::path& folder,
                                                 const std::string& revision,
                                                 const std::string& path, std::string& error);

}  // namespace kq
