#pragma once
// How the flows repeat a request whose reply came back damaged (the request may have
// been carried out all the same): only where repeating cannot make the unit hold
// anything twice, and once.

#include <functional>
#include <string>

#include "link/CXmit.h"
#include "link/FlowReport.h"

namespace kq {

inline bool ReplyDamaged(const CXmit& link) {
    return link.LastStep() == StepOutcome::Damaged;
}

// The unit stopped answering (or the sequence had already stopped): nothing more may go.
inline bool UnitSilent(const CXmit& link) {
    return link.LastStep() == StepOutcome::Unanswered || link.LastStep() == StepOutcome::NotSent;
}

// Sends a request with send() and records it as what; after a damaged reply it goes
// once more, recorded as a second attempt of the same step.
inline bool TakeRepeating(CXmit& link, FlowReport& report, const std::string& what,
                          const std::function<bool()>& send) {
    return report.Take(link, what, send()) ||
           (ReplyDamaged(link) && report.Retake(link, what, send()));
}

// One run of a sequence that starts again from its first request after a damaged
// reply, once (a block written or read from its open, a file from its open): the first
// run records each request as a step, the second as another attempt of it.
class SequenceRun {
  public:
    SequenceRun(const CXmit& link, FlowReport& report, int number)
        : link_(link), report_(report), number_(number) {}
    bool Take(const std::string& what, bool accepted) const {
        return number_ == 0 ? report_.Take(link_, what, accepted)
                            : report_.Retake(link_, what, accepted);
    }
    // The request just taken failed on a damaged reply and this run may start again.
    bool StartAgain() const { return number_ == 0 && ReplyDamaged(link_); }

  private:
    const CXmit& link_;
    FlowReport& report_;
    int number_;
};

}  // namespace kq
