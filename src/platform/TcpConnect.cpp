// The connection flow every system shares: the host's addresses one after the other
// within one deadline, in short waits so that a close of the program is not held up.

#include "platform/TcpConnect.h"

#include <algorithm>
#include <chrono>

#include "platform/TcpAttempt.h"

namespace kq {

std::unique_ptr<SerialPort> ConnectTcp(const std::string& host, uint16_t port, int timeoutMs,
                                       std::string& error, const std::atomic<bool>* cancelled) {
    const std::string where = host + " port " + std::to_string(port);
    std::string why;
    const auto resolved = ResolveHost(host, port, why);
    if (!resolved) {
        error = "cannot find the host " + host + ": " + why;
        return nullptr;
    }
    using Clock = std::chrono::steady_clock;
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    error =
        "no answer from " + where + " within " + std::to_string((timeoutMs + 999) / 1000) + " s";
    for (size_t i = 0; i < AddressCount(*resolved); ++i) {
        TcpAttempt attempt(*resolved, i);
        while (attempt.State() == TcpAttemptState::Connecting) {
            if (cancelled != nullptr && cancelled->load()) {
                error = "the connection to " + where + " was given up";
                return nullptr;
            }
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now())
                    .count();
            if (left <= 0) {
                break;  // no answer in time: the message says so
            }
            attempt.Wait(static_cast<int>(std::min<long long>(left, kCancelLookMs)));
        }
        switch (attempt.State()) {
            case TcpAttemptState::Connected:
                error.clear();
                return attempt.Take();
            case TcpAttemptState::Refused:
                error = "nothing listens on " + where + " (connection refused)";
                break;
            case TcpAttemptState::Failed:
                error = "cannot reach " + where + ": " + attempt.Failure();
                break;
            case TcpAttemptState::Connecting:
                break;
        }
    }
    return nullptr;
}

}  // namespace kq
