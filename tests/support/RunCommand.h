#pragma once
// Runs a shell command for end-to-end tests: its exit code and everything it printed.

#include <sys/wait.h>

#include <cstdio>
#include <string>

namespace kq::test {

struct CommandResult {
    int exitCode;
    std::string output;  // standard output and standard error together
};

inline CommandResult RunCommand(const std::string& command) {
    CommandResult result{-1, {}};
    FILE* pipe = popen((command + " 2>&1").c_str(), "r");
    if (!pipe)
        return result;
    char buffer[256];
    while (fgets(buffer, sizeof buffer, pipe)) result.output += buffer;
    const int status = pclose(pipe);
    result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return result;
}

}  // namespace kq::test
