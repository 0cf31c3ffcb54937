#pragma once
// What a flow with the unit did, request by request: each step named for a person,
// with what became of it. Flows return one of these instead of "done".

#include <string>
#include <vector>

#include "link/CXmit.h"

namespace kq {

struct FlowStep {
    std::string what;  // "write block 595", "shell line \"sync\""
    StepOutcome outcome = StepOutcome::NotSent;
    int attempts = 1;  // times the request went out: 2 when a damaged reply was repeated
};

class FlowReport {
  public:
    // Records the request just sent on link under the name what; returns accepted,
    // so that a flow can go on writing `if (report.Take(link, "...", link.Xxx()))`.
    bool Take(const CXmit& link, std::string what, bool accepted);
    // The same request sent again (after a damaged reply): the step named what takes
    // the new outcome and counts one attempt more; a step not yet recorded is added. A
    // refusal of the repeat leaves a Damaged step Damaged: the first request may have
    // been carried out all the same.
    bool Retake(const CXmit& link, const std::string& what, bool accepted);
    // A step that is not a request of its own (a read-back comparison, a local check).
    void Add(std::string what, StepOutcome outcome);

    const std::vector<FlowStep>& Steps() const { return steps_; }
    // The step named what; null when there is none.
    const FlowStep* Find(const std::string& what) const;
    // Appends other's steps.
    void Append(const FlowReport& other);
    // other is the same requests sent again: each step of it that this report holds
    // takes its outcome and adds its attempts; the others are appended.
    void Merge(const FlowReport& other);
    // Every step accepted (and at least one taken).
    bool AllAccepted() const;
    // The first step that was not accepted; null when there is none.
    const FlowStep* FirstFailure() const;
    // True when some step met silence: the unit stopped answering (what the sequence
    // then left unsent follows from it).
    bool LostTheUnit() const;
    // "write block 590: refused by the unit"; empty when every step was accepted.
    std::string DescribeFailure() const;

  private:
    std::vector<FlowStep> steps_;
};

}  // namespace kq
