#pragma once
// Qt's messages, less the ones a run without a screen always prints and that say
// nothing about the program: the offscreen platform's propagateSizeHints() notice and
// the missing XDG_RUNTIME_DIR outside a login session.

#include <QString>

namespace kq {

// True for a message that is dropped.
bool IsHarmlessQtMessage(const QString& message);

// Installs a handler that drops those messages and hands every other one to Qt's own.
void InstallQuietMessageHandler();

}  // namespace kq
