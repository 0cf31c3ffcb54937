#include <unistd.h>

#include "platform/Terminal.h"

namespace kq {

bool OutputIsTerminal() {
    return isatty(STDOUT_FILENO) != 0;
}

void UseParentConsoleForOutput() {}

}  // namespace kq
