#include <unistd.h>

#include "platform/Terminal.h"

namespace kq {

bool OutputIsTerminal() {
    return isatty(STDOUT_FILENO) != 0;
}

}  // namespace kq
