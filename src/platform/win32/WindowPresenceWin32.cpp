// Windows: a destroyed top-level window reaches the program as WM_DESTROY, which Qt
// turns into a close; nothing more to ask.

#include "platform/WindowPresence.h"

namespace kq {

bool NativeWindowExists(QWindow&) {
    return true;
}

}  // namespace kq
