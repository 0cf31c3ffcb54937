/*
 * Turns each session event into one line of text and, when the environment names a file, appends
 * those lines with the time of day. The observer holds the open file through a shared_ptr, so the
 * file stays open while any copy of the observer exists and is closed with the last.
 */
#include "app/ShownEventLog.h"

#include <QTime>
#include <cstdio>
#include <memory>
#include <type_traits>

#include "app/CKQ300IfaceDlg.h"

namespace kq {

std::string DescribeShownEvent(const SessionEvent& event, const QString& title) {
    const std::string shownTitle = "title \"" + title.toStdString() + "\"";
    // Each alternative of the event variant gets its own branch; the final static_assert fails the
    // build if a new type is added to SessionEvent without a branch here.
    return std::visit(
        [&](const auto& e) -> std::string {
            using T = std::decay_t<decltype(e)>;
            if constexpr (std::is_same_v<T, StatusEvent>) {
                return "status \"" + e.text + "\" for " + std::to_string(e.durationMs) + " ms";
            } else if constexpr (std::is_same_v<T, ProgressEvent>) {
                // Range 0 hides the bar, so it is logged as hidden rather than as 0/0.
                return e.range == 0 ? std::string("progress hidden")
                                    : "progress " + std::to_string(e.position) + "/" +
                                          std::to_string(e.range);
            } else if constexpr (std::is_same_v<T, WindowEnabledEvent>) {
                return e.enabled ? "window enabled" : "window disabled";
            } else if constexpr (std::is_same_v<T, MessageBoxEvent>) {
                return "message \"" + e.text + "\"";
            } else if constexpr (std::is_same_v<T, ConnectedEvent>) {
                char unit[64];
                // Software is kept in tenths: 21 prints as S2.1; the model prints as two hex
                // digits.
                std::snprintf(unit, sizeof unit, "connected model 0x%02X S%d.%d H%d, ", e.model,
                              e.software / 10, e.software % 10, e.hardware);
                return unit + shownTitle;
            } else if constexpr (std::is_same_v<T, DisconnectedEvent>) {
                return "disconnected, " + shownTitle;
            } else if constexpr (std::is_same_v<T, RecordEvent>) {
                return "configuration shown, frequency " + std::to_string(e.record.frequencyKHz) +
                       " kHz";
            } else if constexpr (std::is_same_v<T, IqTableEvent>) {
                return e.table ? "IQ table shown" : "IQ table emptied";
            } else if constexpr (std::is_same_v<T, PullEvent>) {
                return e.forDefault ? "page sent as the default" : "page sent";
            } else if constexpr (std::is_same_v<T, BusyEvent>) {
                return e.busy ? "busy: " + e.what : std::string("no longer busy");
            } else {
                static_assert(std::is_same_v<T, EndedEvent>);
                return "session ended, port given back";
            }
        },
        event);
}

WindowSession::Observer ShownEventLogFromEnvironment(const CKQ300IfaceDlg& dialog) {
    const QByteArray path = qgetenv("KQIFACE_EVENTS");
    if (path.isEmpty()) {
        return {};
    }
    // shared_ptr runs its deleter even on a null pointer, hence the check; a failed open is caught
    // just below.
    std::shared_ptr<std::FILE> file(std::fopen(path.constData(), "a"), [](std::FILE* f) {
        if (f != nullptr) {
            std::fclose(f);
        }
    });
    if (!file) {
        return {};
    }
    // The dialog is captured by reference, so it must outlive every copy of this observer.
    return [file, &dialog](const SessionEvent& event) {
        const std::string line = QTime::currentTime().toString("hh:mm:ss.zzz").toStdString() + " " +
                                 DescribeShownEvent(event, dialog.windowTitle());
        std::fprintf(file.get(), "%s\n", line.c_str());
        std::fflush(file.get());  // read while the window runs
    };
}

}  // namespace kq
