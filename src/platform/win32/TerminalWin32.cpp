/*
 * Windows console helpers: whether stdout is a terminal, attaching to the parent's console when
 * the process has no standard output, turning on escape-sequence processing so output can be
 * redrawn, and the visible window's size, with 80 by 24 as the fallback.
 */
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
    // A usable handle means output already goes somewhere (a console or a redirect), so the
    // parent's console is not taken.
    if (out != nullptr && out != INVALID_HANDLE_VALUE) {
        return;
    }
    // False when the parent has no console (started from the desktop): nothing to show.
    if (AttachConsole(ATTACH_PARENT_PROCESS)) {
        std::FILE* ignored = nullptr;
        // Reopening both streams on the attached console makes stdio output reach it.
        freopen_s(&ignored, "CONOUT$", "w", stdout);
        freopen_s(&ignored, "CONOUT$", "w", stderr);
    }
}

bool EnableTerminalRedraw() {
    const HANDLE out = GetStdHandle(STD_OUTPUT_HANDLE);
    DWORD mode = 0;
    if (!OutputIsTerminal() || !GetConsoleMode(out, &mode)) {
        return false;
    }
    return SetConsoleMode(out, mode | ENABLE_VIRTUAL_TERMINAL_PROCESSING) != 0;
}

int TerminalColumns() {
    CONSOLE_SCREEN_BUFFER_INFO info{};
    if (!GetConsoleScreenBufferInfo(GetStdHandle(STD_OUTPUT_HANDLE), &info)) {
        return 80;
    }
    // Window bounds are inclusive: Left 0 and Right 119 give 120 columns.
    const int columns = info.srWindow.Right - info.srWindow.Left + 1;
    return columns > 0 ? columns : 80;
}

int TerminalRows() {
    CONSOLE_SCREEN_BUFFER_INFO info{};
    if (!GetConsoleScreenBufferInfo(GetStdHandle(STD_OUTPUT_HANDLE), &info)) {
        return 24;
    }
    const int rows = info.srWindow.Bottom - info.srWindow.Top + 1;
    return rows > 0 ? rows : 24;
}

}  // namespace kq
