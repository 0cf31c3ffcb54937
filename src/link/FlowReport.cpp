/*
 * Keeps an ordered list of steps, each a named request or check with its outcome and attempt
 * count, filled in by a flow as it talks to the unit. Take and Add append steps. Retake and Merge
 * find a step by name and update it in place, so a repeated request does not add a second line.
 * The queries read the list front to back: the first step not accepted is the failure described,
 * and any Unanswered step means the unit went silent. Take and Retake read the link's LastStep, so
 * each must be called right after the request it records.
 */
#include "link/FlowReport.h"

#include <algorithm>

namespace kq {

bool FlowReport::Take(const CXmit& link, std::string what, bool accepted) {
    // A request that failed before it went out (no port, too long) left NotSent.
    steps_.push_back({std::move(what), accepted ? StepOutcome::Accepted : link.LastStep()});
    return accepted;
}

bool FlowReport::Retake(const CXmit& link, const std::string& what, bool accepted) {
    // Searching from the back means that when several steps share a name (Append can bring such
    // duplicates), the most recent one is updated.
    const auto it = std::find_if(steps_.rbegin(), steps_.rend(),
                                 [&what](const FlowStep& s) { return s.what == what; });
    if (it == steps_.rend()) {
        return Take(link, what, accepted);
    }
    // A refused repeat does not undo a request whose damaged reply may have hidden that
    // it was carried out: the step stays one that may have been taken.
    const bool mayHaveBeenTaken =
        it->outcome == StepOutcome::Damaged && link.LastStep() == StepOutcome::Refused;
    // Example: the first try is Damaged and the repeat is refused, so the outcome stays Damaged
    // and attempts becomes 2. Had the repeat been accepted, the step would read Accepted with 2
    // attempts.
    if (accepted || !mayHaveBeenTaken) {
        it->outcome = accepted ? StepOutcome::Accepted : link.LastStep();
    }
    ++it->attempts;
    return accepted;
}

const FlowStep* FlowReport::Find(const std::string& what) const {
    const auto it = std::find_if(steps_.rbegin(), steps_.rend(),
                                 [&what](const FlowStep& s) { return s.what == what; });
    return it == steps_.rend() ? nullptr : &*it;
}

void FlowReport::Append(const FlowReport& other) {
    steps_.insert(steps_.end(), other.steps_.begin(), other.steps_.end());
}

void FlowReport::Merge(const FlowReport& other) {
    for (const FlowStep& again : other.steps_) {
        // This search runs from the front, unlike Retake and Find, so with duplicate names the
        // earliest step takes the update. A step appended from other earlier in this loop can
        // itself be matched by a later step of other with the same name.
        const auto it = std::find_if(steps_.begin(), steps_.end(),
                                     [&again](const FlowStep& s) { return s.what == again.what; });
        if (it == steps_.end()) {
            steps_.push_back(again);
        } else {
            it->outcome = again.outcome;
            it->attempts += again.attempts;
        }
    }
}

void FlowReport::Add(std::string what, StepOutcome outcome) {
    steps_.push_back({std::move(what), outcome});
}

bool FlowReport::AllAccepted() const {
    // An empty report is not all accepted, even though FirstFailure finds nothing in it.
    return !steps_.empty() && FirstFailure() == nullptr;
}

const FlowStep* FlowReport::FirstFailure() const {
    const auto it = std::find_if(steps_.begin(), steps_.end(), [](const FlowStep& s) {
        return s.outcome != StepOutcome::Accepted;
    });
    return it == steps_.end() ? nullptr : &*it;
}

bool FlowReport::LostTheUnit() const {
    return std::any_of(steps_.begin(), steps_.end(),
                       [](const FlowStep& s) { return s.outcome == StepOutcome::Unanswered; });
}

std::string FlowReport::DescribeFailure() const {
    const FlowStep* failed = FirstFailure();
    if (failed == nullptr) {
        return {};
    }
    return failed->what + ": " + DescribeStep(failed->outcome);
}

}  // namespace kq
