#pragma once
// Starting and ending the programs the tests run beside them (kqsim, ser2net).

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/types.h>
#include <sys/wait.h>

#include <filesystem>
#include <string>
#include <vector>

extern char** environ;

namespace kq::test {

// How a child's output is kept.
enum class ChildLog { Inherit, Append, Truncate };

// Starts program (looked for on PATH unless it names a path) with args (argv[0]
// included), its standard output and error into log unless Inherit. The child's pid,
// or -1 when it could not be started.
inline pid_t SpawnChild(const std::string& program, std::vector<std::string> args,
                        const std::filesystem::path& log = {}, ChildLog keep = ChildLog::Inherit) {
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t files;
    posix_spawn_file_actions_init(&files);
    if (keep != ChildLog::Inherit) {
        const int flags = O_WRONLY | O_CREAT | (keep == ChildLog::Append ? O_APPEND : O_TRUNC);
        posix_spawn_file_actions_addopen(&files, 1, log.c_str(), flags, 0644);
        posix_spawn_file_actions_adddup2(&files, 1, 2);
    }
    pid_t pid = -1;
    const int failed = posix_spawnp(&pid, program.c_str(), &files, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&files);
    return failed == 0 ? pid : -1;
}

// Ends the child with SIGTERM and waits for it; pid is -1 afterwards.
inline void EndChild(pid_t& pid) {
    if (pid > 0) {
        kill(pid, SIGTERM);
        waitpid(pid, nullptr, 0);
        pid = -1;
    }
}

}  // namespace kq::test
