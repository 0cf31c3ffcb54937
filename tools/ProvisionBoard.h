#pragma once
// What kqctl provision shows: each slot's state and the run's counts, changed only by
// the events the slots post, on the thread that shows them.

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "ProvisionEvents.h"

namespace kqctl {

struct SlotState {
    int number = 0;
    std::string port{};
    std::string unit{};       // "model 0x82 S2.1 H3", empty while none is there
    std::string reference{};  // empty until known
    std::string waiting{};    // why the slot waits; empty while it works
    int index = 0, count = 0;
    std::string step{};
    // The transfer under way: bytes now, and where the rate is measured from.
    int64_t done = 0, total = 0;
    int64_t firstDone = 0;
    std::chrono::steady_clock::time_point firstAt{}, lastAt{};
    std::string verdict{};  // PASS, FAIL, ABORTED, CHECK; empty while the unit is worked on
    std::string reason{};
    bool ended = false;

    // Bytes per second of the transfer under way, once it can be told.
    std::optional<double> Rate() const;
};

struct Board {
    std::string recipe;
    std::vector<SlotState> slots;
    int passed = 0, failed = 0, aborted = 0, checked = 0;
    bool continuous = false;
    std::string since;  // when the run began, as a time of day (UTC)
    bool stopping = false;

    // Takes one event into the slot it concerns.
    void Apply(const SlotEvent& event);
    int Running() const;
    int Waiting() const;
    // Units finished, one way or the other; an aborted one is not.
    int Done() const { return passed + failed + checked; }
    SlotState& Of(int slot) { return slots[static_cast<size_t>(slot - 1)]; }
};

}  // namespace kqctl
