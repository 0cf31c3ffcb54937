#pragma once
// Whether the window system still has a window of ours. A desktop may destroy a
// window without asking the program, which must then end rather than run on unseen,
// holding the unit's port.

class QWindow;

namespace kq {

// False only when the window system says the window no longer exists; true where it
// cannot tell (no native window system, or one that always tells the program).
bool NativeWindowExists(QWindow& window);

}  // namespace kq
