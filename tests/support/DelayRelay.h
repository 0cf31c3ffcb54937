/*
 * Relays TCP from clients on a loopback port to a target port and back, holding each read back
 * delayMs before sending it on. One background thread polls a wake pipe, the listening socket and
 * two sockets per connection. The constructor starts that thread; the destructor stops it through
 * stop_ and the pipe and then closes every socket. Cut sets cut_, wakes the loop and waits until
 * the loop has closed every pair and cleared the flag. A pair whose either side reaches its end
 * stops being read, delivers what it holds, and is then closed and removed.
 */
#pragma once
// A TCP relay on a free loopback port that holds every byte back for a while in each
// direction: a serial device server as far away as a transmitter site. Cut() drops
// every connection at once, as a broken network would.

#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <deque>
#include <memory>
#include <thread>
#include <vector>

#include "LoopbackSockets.h"

namespace kq::test {

class DelayRelay {
  public:
    DelayRelay(uint16_t targetPort, int delayMs) : target_(targetPort), delay_(delayMs) {
        listen_ = BindLoopback(port_, 4);
        // If the pipe cannot be made, both ends are -1. Wake then reaches nothing, and the loop
        // sees stop_ or cut_ within its 100 ms poll cap.
        if (pipe2(wake_, O_CLOEXEC | O_NONBLOCK) != 0) {
            wake_[0] = wake_[1] = -1;
        }
        // The thread starts last, so every field Run reads is already set.
        thread_ = std::thread([this] { Run(); });
    }
    ~DelayRelay() {
        // stop_ is set before the wake so the interrupted poll leads straight out of the loop.
        // pairs_ is touched here only after the join.
        stop_ = true;
        Wake();
        thread_.join();
        for (auto& pair : pairs_) {
            close(pair->client);
            close(pair->server);
        }
        close(listen_);
        close(wake_[0]);
        close(wake_[1]);
    }
    DelayRelay(const DelayRelay&) = delete;
    DelayRelay& operator=(const DelayRelay&) = delete;

    uint16_t Port() const { return port_; }
    // Drops every connection now; new ones are still taken.
    void Cut() {
        cut_ = true;
        Wake();
        // Cut waits, checking every 5 ms, until Run has closed the sockets and cleared cut_.
        // Called on the relay thread it would never return.
        while (cut_) {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    }

  private:
    using Clock = std::chrono::steady_clock;
    struct Chunk {
        Clock::time_point due;
        std::vector<uint8_t> bytes;
    };
    struct Pair {
        int client = -1, server = -1;
        std::deque<Chunk> toServer, toClient;
        bool ended = false;  // one side closed: the rest is delivered, then both close
    };

    // The nonblocking pipe makes a full pipe fail the write instead of blocking. One byte is
    // enough, since Run drains everything that is pending.
    void Wake() { (void)!write(wake_[1], "x", 1); }

    // Each client gets its own connection to the target. When the target does not accept, the
    // client is closed at once and no pair is kept.
    void Accept() {
        const int client = accept4(listen_, nullptr, nullptr, SOCK_CLOEXEC);
        if (client < 0) {
            return;
        }
        const int server = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address = LoopbackAddress(target_);
        if (connect(server, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
            close(server);
            close(client);
            return;
        }
        auto pair = std::make_unique<Pair>();
        pair->client = client;
        pair->server = server;
        pairs_.push_back(std::move(pair));
    }

    // Reads what fd has into queue, due after the delay; false at its end.
    bool Take(int fd, std::deque<Chunk>& queue) {
        uint8_t buffer[4096];
        // One read of up to 4096 bytes per readiness. End of stream (0) and errors both report the
        // end. A read at time t with delay_ 200 becomes a chunk due at t + 200 ms.
        const ssize_t got = read(fd, buffer, sizeof buffer);
        if (got <= 0) {
            return false;
        }
        queue.push_back({Clock::now() + std::chrono::milliseconds(delay_),
                         std::vector<uint8_t>(buffer, buffer + got)});
        return true;
    }

    static void Deliver(int fd, std::deque<Chunk>& queue) {
        // Only chunks whose time has come are sent, in arrival order, so the byte order on each
        // side is kept.
        while (!queue.empty() && queue.front().due <= Clock::now()) {
            const auto& bytes = queue.front().bytes;
            for (size_t done = 0; done < bytes.size();) {
                const ssize_t put =
                    send(fd, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
                if (put <= 0) {
                    break;
                }
                done += static_cast<size_t>(put);
            }
            queue.pop_front();
        }
    }

    void Run() {
        while (!stop_) {
            // fds[0] is the wake pipe and fds[1] the listener; pair i uses 2 + 2i for the client
            // and 3 + 2i for the server. An ended pair gets -1, which poll skips, so nothing more
            // is read while its queues drain.
            std::vector<pollfd> fds = {{wake_[0], POLLIN, 0}, {listen_, POLLIN, 0}};
            for (auto& pair : pairs_) {
                fds.push_back({pair->ended ? -1 : pair->client, POLLIN, 0});
                fds.push_back({pair->ended ? -1 : pair->server, POLLIN, 0});
            }
            // The wait runs to the earliest due chunk, rounded up. A chunk due in 37.4 ms counts
            // as 37 and gives 38, so poll does not return before the chunk is due. An overdue
            // chunk gives 0, and 100 ms is the cap with nothing queued.
            int waitMs = 100;
            for (auto& pair : pairs_) {
                for (const auto* queue : {&pair->toServer, &pair->toClient}) {
                    if (!queue->empty()) {
                        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                                              queue->front().due - Clock::now())
                                              .count();
                        waitMs = std::min<int>(waitMs, left < 0 ? 0 : static_cast<int>(left) + 1);
                    }
                }
            }
            poll(fds.data(), fds.size(), waitMs);
            if (fds[0].revents & POLLIN) {
                char drained[16];
                // The pipe is drained empty so stale wake bytes do not end later polls early.
                while (read(wake_[0], drained, sizeof drained) > 0) {
                }
            }
            // A cut closes every pair without delivering what they still hold. Clearing cut_
            // afterwards is what releases Cut().
            if (cut_) {
                for (auto& pair : pairs_) {
                    close(pair->client);
                    close(pair->server);
                }
                pairs_.clear();
                cut_ = false;
                continue;
            }
            for (size_t i = 0; i < pairs_.size(); ++i) {
                Pair& pair = *pairs_[i];
                if (fds[2 + 2 * i].revents & (POLLIN | POLLHUP | POLLERR)) {
                    // ended never goes back to false once a side has reached its end.
                    pair.ended = !Take(pair.client, pair.toServer) || pair.ended;
                }
                if (fds[3 + 2 * i].revents & (POLLIN | POLLHUP | POLLERR)) {
                    pair.ended = !Take(pair.server, pair.toClient) || pair.ended;
                }
                Deliver(pair.server, pair.toServer);
                Deliver(pair.client, pair.toClient);
            }
            // A pair is removed only once it has ended and both of its queues are empty.
            std::erase_if(pairs_, [](const std::unique_ptr<Pair>& pair) {
                if (!pair->ended || !pair->toServer.empty() || !pair->toClient.empty()) {
                    return false;
                }
                close(pair->client);
                close(pair->server);
                return true;
            });
            // New clients are taken only after the pairs loop and the removal, so fds indices
            // match pairs_ throughout the loop.
            if (fds[1].revents & POLLIN) {
                Accept();
            }
        }
    }

    uint16_t target_;
    int delay_;
    int listen_ = -1;
    uint16_t port_ = 0;
    int wake_[2] = {-1, -1};
    // stop_ and cut_ are atomic because other threads set them while Run reads them. pairs_ is
    // used only by the relay thread while it runs.
    std::atomic<bool> stop_ = false;
    std::atomic<bool> cut_ = false;
    std::vector<std::unique_ptr<Pair>> pairs_;
    std::thread thread_;
};

}  // namespace kq::test
