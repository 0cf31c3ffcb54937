/*
 * Names the machine and the user running the program, falling back to "unknown" when the system
 * cannot say.
 */
#include <pwd.h>
#include <unistd.h>

#include <array>
#include <cstdlib>

#include "platform/Host.h"

namespace kq {

std::string StationName() {
    std::array<char, 256> name{};
    // One byte is kept back so the name stays terminated even when gethostname truncates it.
    if (gethostname(name.data(), name.size() - 1) != 0 || name[0] == '\0') {
        return "unknown";
    }
    return name.data();
}

std::string UserName() {
    if (const char* user = std::getenv("USER"); user != nullptr && *user != '\0') {
        return user;
    }
    passwd entry{};
    passwd* found = nullptr;
    std::array<char, 1024> buffer{};
    if (getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found) {
        return found->pw_name;
    }
    return "unknown";
}

}  // namespace kq
