/*
 * Reports whether standard output is a terminal and how big it is, falling back to 80 columns and
 * 24 rows when the size query fails or reports zero.
 */
#include <sys/ioctl.h>
#include <unistd.h>

#include "platform/Terminal.h"

namespace kq {

bool OutputIsTerminal() {
    return isatty(STDOUT_FILENO) != 0;
}

void UseParentConsoleForOutput() {}

bool EnableTerminalRedraw() {
    return OutputIsTerminal();
}

int TerminalColumns() {
    winsize size{};
    if (ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) != 0 || size.ws_col == 0) {
        return 80;
    }
    return size.ws_col;
}

int TerminalRows() {
    winsize size{};
    if (ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) != 0 || size.ws_row == 0) {
        return 24;
    }
    return size.ws_row;
}

}  // namespace kq
