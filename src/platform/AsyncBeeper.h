#pragma once
// Plays another beeper's tones on a thread of its own, one after the other, so that
// the caller (the window) never waits for a tone to end. Tones still queued when it
// is destroyed are dropped; the one playing ends first.

#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>
#include <utility>

#include "platform/Beep.h"

namespace kq {

class AsyncBeeper : public Beeper {
  public:
    explicit AsyncBeeper(Beeper& tones) : tones_(tones), thread_([this] { Play(); }) {}
    ~AsyncBeeper() override {
        {
            std::lock_guard lock(mutex_);
            stopping_ = true;
            queue_.clear();
        }
        wake_.notify_all();
        thread_.join();
    }
    AsyncBeeper(const AsyncBeeper&) = delete;
    AsyncBeeper& operator=(const AsyncBeeper&) = delete;

    // Returns at once; the tone plays after those queued before it.
    void Beep(int frequencyHz, int durationMs) override {
        {
            std::lock_guard lock(mutex_);
            queue_.emplace_back(frequencyHz, durationMs);
        }
        wake_.notify_all();
    }

  private:
    void Play() {
        std::unique_lock lock(mutex_);
        for (;;) {
            wake_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
            if (stopping_) {
                return;
            }
            const auto [frequencyHz, durationMs] = queue_.front();
            queue_.pop_front();
            lock.unlock();
            tones_.Beep(frequencyHz, durationMs);
            lock.lock();
        }
    }

    Beeper& tones_;
    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<std::pair<int, int>> queue_;
    bool stopping_ = false;
    std::thread thread_;  // last: starts once the rest is ready
};

}  // namespace kq
