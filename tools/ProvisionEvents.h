#pragma once
// What the slots of kqctl provision tell the main thread: one queue, filled from the
// slots' threads and emptied by the thread that keeps the records and the view.

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <string>

#include "provision/UnitRecord.h"

namespace kqctl {

struct SlotEvent {
    enum class Kind {
        Waiting,    // text: why the slot waits (for a unit, for the unit to go)
        Unit,       // text: "model 0x82 S2.1 H3"
        Reference,  // text: the unit's reference
        StepBegins,
        Progress,
        StepEnds,
        Done,    // record: the unit's, to be written down before it is shown
        NoUnit,  // text: why no unit answered (the slot then ends)
        Ended,   // the slot's thread is done
    };
    Kind kind = Kind::Waiting;
    int slot = 0;
    std::string text{};
    int index = 0, count = 0;     // StepBegins
    int64_t done = 0, total = 0;  // Progress
    kq::StepRecord step{};        // StepBegins (its name), StepEnds
    kq::UnitRecord record{};      // Done
    std::chrono::steady_clock::time_point at = std::chrono::steady_clock::now();
};

class EventQueue {
  public:
    void Post(SlotEvent event) {
        {
            const std::lock_guard lock(mutex_);
            events_.push_back(std::move(event));
        }
        ready_.notify_one();
    }
    // Everything posted so far, waiting at most timeout for the first event.
    std::deque<SlotEvent> Take(std::chrono::milliseconds timeout) {
        std::unique_lock lock(mutex_);
        ready_.wait_for(lock, timeout, [this] { return !events_.empty(); });
        std::deque<SlotEvent> taken;
        taken.swap(events_);
        return taken;
    }

  private:
    std::mutex mutex_;
    std::condition_variable ready_;
    std::deque<SlotEvent> events_;
};

}  // namespace kqctl
