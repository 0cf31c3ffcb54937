/*
 * Filters Qt's log output by message prefix and hands the rest to the handler that was installed
 * before this one.
 */
#include "app/QuietMessages.h"

#include <QtGlobal>
#include <array>

namespace kq {
namespace {

QtMessageHandler qtHandler = nullptr;

void Filter(QtMsgType type, const QMessageLogContext& context, const QString& message) {
    // Fatal messages always pass, harmless or not; with no previous handler recorded, every
    // message is dropped.
    if (qtHandler && (type == QtFatalMsg || !IsHarmlessQtMessage(message))) {
        qtHandler(type, context, message);
    }
}

}  // namespace

bool IsHarmlessQtMessage(const QString& message) {
    static const std::array<QString, 2> kHarmless = {
        QStringLiteral("This plugin does not support propagateSizeHints()"),
        QStringLiteral("QStandardPaths: XDG_RUNTIME_DIR not set"),
    };
    for (const QString& start : kHarmless) {
        if (message.startsWith(start)) {
            return true;
        }
    }
    return false;
}

void InstallQuietMessageHandler() {
    QtMessageHandler previous = qInstallMessageHandler(Filter);
    // On a second install, this keeps Filter from being recorded as its own successor and calling
    // itself.
    if (previous != Filter) {
        qtHandler = previous;
    }
}

}  // namespace kq
