#include <io.h>
#include <windows.h>

#include <cstdio>

#include "platform/Terminal.h"

namespace kq {

bool OutputIsTerminal() {
    return _isatty(_fileno(stdout)) != 0;
}

void UseParentConsoleForOutput() {
    const HANDLE out = GetStdHandle(STD_OUTPUT_HANDLE);
    if (out != nullptr && out != INVALID_HANDLE_VALUE) {
        return;
    }
    // False when the parent has no console (started from the desktop): nothing to show.
    if (AttachConsole(ATTACH_PARENT_PROCESS)) {
        std::FILE* ignored = nullptr;
        freopen_s(&ignored, "CONOUT$", "w", stdout);
        freopen_s(&ignored, "CONOUT$", "w", stderr);
    }
}

}  // namespace kq
