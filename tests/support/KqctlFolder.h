#pragma once
// A fresh working folder for kqctl's tests, tag-PID in the system's temporary folder,
// where the local ports are named too (KQIFACE_PORTS=folder/COM%d: a test puts
// kqsim's pseudo-terminals there). Gone, and the variable unset, at the end.

#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "RunCommand.h"

namespace kq::test {

class KqctlFolder {
  protected:
    explicit KqctlFolder(const std::string& tag)
        : dir(std::filesystem::temp_directory_path() / (tag + "-" + std::to_string(getpid()))) {
        std::filesystem::remove_all(dir);
        std::filesystem::create_directories(dir);
        setenv("KQIFACE_PORTS", (dir / "COM%d").c_str(), 1);
    }
    ~KqctlFolder() {
        unsetenv("KQIFACE_PORTS");
        std::filesystem::remove_all(dir);
    }
    KqctlFolder(const KqctlFolder&) = delete;
    KqctlFolder& operator=(const KqctlFolder&) = delete;

    // program (kqctl, kqsim) run in the folder with arguments.
    CommandResult RunInFolder(const std::string& program, const std::string& arguments) const {
        return RunCommand("cd '" + dir.string() + "' && " + program + " " + arguments);
    }
    CommandResult Kqctl(const std::string& arguments) const {
        return RunInFolder(KQCTL_PATH, arguments);
    }

    const std::filesystem::path dir;
};

}  // namespace kq::test
