/*
 * Writes the link's traffic trace. FormatTraceLine stamps each frame with the local date and time
 * to the millisecond, followed by its bytes in hex. InstallTraceFromEnvironment opens the file
 * named by KQIFACE_TRACE and hooks a closure onto the link that formats and appends one line per
 * event. The closure holds the file through a shared_ptr, so the file stays open as long as the
 * link keeps the hook.
 */
#include "link/TraceFile.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <memory>

#include "platform/LocalFile.h"

namespace kq {

std::string FormatTraceLine(TraceEvent event, std::span<const uint8_t> bytes) {
    const auto now = std::chrono::system_clock::now();
    const std::time_t seconds = std::chrono::system_clock::to_time_t(now);
    const auto ms =
        std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()) % 1000;
    std::tm local{};
    // localtime_r fills the caller's struct instead of a shared one.
    localtime_r(&seconds, &local);
    char stamp[64];
    std::snprintf(stamp, sizeof stamp, "%04d-%02d-%02d %02d:%02d:%02d.%03d", local.tm_year + 1900,
                  local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec,
                  static_cast<int>(ms.count()));
    std::string line = stamp;
    // Any event other than Sent or Received, such as a missing or damaged reply, reads " RX none".
    line += event == TraceEvent::Sent ? " TX" : event == TraceEvent::Received ? " RX" : " RX none";
    char hex[4];
    for (const uint8_t b : bytes) {
        std::snprintf(hex, sizeof hex, " %02X", b);
        line += hex;
    }
    return line;
}

std::string InstallTraceFromEnvironment(CXmit& link) {
    const char* path = std::getenv("KQIFACE_TRACE");
    if (path == nullptr || *path == '\0') {
        return {};
    }
    auto file = std::make_shared<AppendableFile>(AppendableFile::Open(path));
    if (!file->IsOpen()) {
        return std::string("KQIFACE_TRACE: ") + path + " " + file->ErrorText() +
               "; nothing is traced";
    }
    link.SetTraceHook([file](TraceEvent event, std::span<const uint8_t> bytes) {
        const std::string line = FormatTraceLine(event, bytes) + "\n";
        // The newline is added before Append, so each event is written as one whole line.
        file->Append({reinterpret_cast<const uint8_t*>(line.data()), line.size()});
    });
    return {};
}

}  // namespace kq
