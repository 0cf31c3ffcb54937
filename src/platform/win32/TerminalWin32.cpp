#include <io.h>

#include <cstdio>

#include "platform/Terminal.h"

namespace kq {

bool OutputIsTerminal() {
    return _isatty(_fileno(stdout)) != 0;
}

}  // namespace kq
