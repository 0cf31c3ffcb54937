/*
 * Board tracks the state of each provisioning slot and the run's counts of passed, failed, aborted
 * and checked units. Apply updates it from slot events taken in the order they arrive. Each event
 * kind rewrites part of its slot: Unit clears everything except the slot's number and port,
 * StepBegins and Progress feed the transfer rate, and Done or NoUnit set a verdict and add to one
 * counter. Running and Waiting count slots from these states.
 */
#include "ProvisionBoard.h"

#include "KqctlCommon.h"

namespace kqctl {

// The rate covers the current run of progress only. For example, firstDone 100 and done 600 two
// seconds later give 250 per second. Under half a second of data, or no advance, gives no rate.
std::optional<double> SlotState::Rate() const {
    const double seconds = std::chrono::duration<double>(lastAt - firstAt).count();
    if (seconds < 0.5 || done <= firstDone) {
        return std::nullopt;
    }
    return static_cast<double>(done - firstDone) / seconds;
}

void Board::Apply(const SlotEvent& event) {
    SlotState& slot = Of(event.slot);
    using Kind = SlotEvent::Kind;
    switch (event.kind) {
        case Kind::Waiting:
            slot.waiting = event.text;
            break;
        case Kind::Unit:
            // A new unit in the slot: what the last one showed goes.
            slot = SlotState{slot.number, slot.port};
            slot.unit = event.text;
            break;
        case Kind::Reference:
            slot.reference = event.text;
            break;
        case Kind::StepBegins:
            slot.index = event.index;
            slot.count = event.count;
            slot.step = event.step.name;
            // Zeroing firstDone makes the first Progress of the new step the baseline for Rate.
            slot.done = slot.total = slot.firstDone = 0;
            break;
        case Kind::Progress:
            // A changed total or a count that went backwards marks a new transfer, so both the
            // baseline count and its time restart.
            if (slot.total != event.total || event.done < slot.done) {
                slot.firstDone = event.done;
                slot.firstAt = event.at;
            }
            slot.done = event.done;
            slot.total = event.total;
            slot.lastAt = event.at;
            break;
        case Kind::StepEnds:
            slot.done = slot.total = 0;
            break;
        case Kind::Done: {
            const kq::UnitRecord& record = event.record;
            slot.verdict = kq::UnitVerdictName(record.verdict);
            slot.reason = record.reason.value_or("");
            if (record.reference) {
                slot.reference = *record.reference;
            }
            if (record.model && record.hardware && record.softwareAfter) {
                // The versions it leaves with, which an upgrade changed.
                slot.unit = DescribeUnit(*record.model, *record.softwareAfter, *record.hardware);
            }
            slot.step.clear();
            switch (record.verdict) {
                case kq::UnitVerdict::Pass:
                    ++passed;
                    break;
                case kq::UnitVerdict::Fail:
                    ++failed;
                    break;
                case kq::UnitVerdict::Aborted:
                    ++aborted;
                    break;
                case kq::UnitVerdict::Check:
                    ++checked;
                    break;
            }
            break;
        }
        // A slot that found no unit gets no Done record, but it still counts as failed and shows
        // FAIL.
        case Kind::NoUnit:
            slot.verdict = "FAIL";
            slot.reason = event.text;
            slot.waiting.clear();
            ++failed;
            break;
        case Kind::Ended:
            slot.ended = true;
            slot.waiting.clear();
            break;
    }
}

int Board::Running() const {
    int running = 0;
    for (const SlotState& slot : slots) {
        // A slot counts as running when it has a unit, no verdict yet, and is not waiting.
        running += !slot.unit.empty() && slot.verdict.empty() && slot.waiting.empty() ? 1 : 0;
    }
    return running;
}

int Board::Waiting() const {
    int waiting = 0;
    for (const SlotState& slot : slots) {
        // Ended slots are excluded even though Ended already clears the waiting text.
        waiting += !slot.ended && !slot.waiting.empty() ? 1 : 0;
    }
    return waiting;
}

}  // namespace kqctl
