#include "platform/posix/ProcHolders.h"

#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <filesystem>
#include <fstream>
#include <system_error>

namespace kq::posix {
namespace {

namespace fs = std::filesystem;

bool AllDigits(const std::string& text) {
    return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) {
        return std::isdigit(static_cast<unsigned char>(c));
    });
}

// The decimal number text starts with (after blanks), or -1.
int Number(const std::string& text) {
    const size_t start = text.find_first_not_of(" \t");
    int value = -1;
    if (start != std::string::npos) {
        std::from_chars(text.data() + start, text.data() + text.size(), value);
    }
    return value;
}

// The pseudo-terminal number of /dev/pts/<n>, or -1 for any other device.
int PtsIndex(const fs::path& device) {
    const std::string name = device.filename().string();
    return device.parent_path() == "/dev/pts" && AllDigits(name) ? Number(name) : -1;
}

// Whether fdinfo shows a master side (ptmx) whose pseudo-terminal is index.
bool IsMasterOf(const fs::path& fdinfo, int index) {
    std::ifstream in(fdinfo);
    for (std::string line; std::getline(in, line);) {
        if (line.rfind("tty-index:", 0) == 0) {
            return Number(line.substr(10)) == index;
        }
    }
    return false;
}

// Calls visit for each entry of dir; stops quietly where the directory cannot be read
// (a process that ends while it is looked at).
template <typename Visit>
void ForEachEntry(const fs::path& dir, Visit visit) {
    std::error_code error;
    for (fs::directory_iterator it(dir, error), end; !error && it != end; it.increment(error)) {
        visit(it->path());
    }
}

}  // namespace

std::vector<PortHolder> FindHolders(const std::string& path, const std::string& procRoot) {
    std::error_code error;
    const fs::path device = fs::canonical(path, error);
    if (error) {
        return {};
    }
    const int pts = PtsIndex(device);
    const std::string self = std::to_string(getpid());
    std::vector<PortHolder> holders;
    ForEachEntry(procRoot, [&](const fs::path& process) {
        const std::string pid = process.filename().string();
        if (!AllDigits(pid) || pid == self) {
            return;
        }
        bool holds = false;
        bool otherEnd = false;
        // Another user's process, unreadable without privileges, shows no entries.
        ForEachEntry(process / "fd", [&](const fs::path& fd) {
            std::error_code gone;
            const fs::path target = fs::read_symlink(fd, gone);
            if (gone) {
                return;
            }
            if (target == device) {
                holds = true;
            } else if (pts >= 0 && target.filename() == "ptmx" &&
                       IsMasterOf(process / "fdinfo" / fd.filename(), pts)) {
                otherEnd = true;
            }
        });
        if (holds && !otherEnd) {
            std::ifstream comm(process / "comm");
            PortHolder holder{Number(pid), {}};
            std::getline(comm, holder.command);
            holders.push_back(std::move(holder));
        }
    });
    std::sort(holders.begin(), holders.end(),
              [](const PortHolder& a, const PortHolder& b) { return a.pid < b.pid; });
    return holders;
}

}  // namespace kq::posix
