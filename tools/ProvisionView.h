#pragma once
// How kqctl provision shows a run: on a terminal one row per slot redrawn in place a
// few times a second; elsewhere one line per event; with --json one JSON event a line.

#include <memory>
#include <string>

#include "ProvisionBoard.h"

namespace kqctl {

class ProvisionView {
  public:
    virtual ~ProvisionView() = default;
    // After board took event.
    virtual void Event(const SlotEvent& event, const Board& board) = 0;
    // A few times a second, and once more at the end.
    virtual void Tick(const Board&) {}
    // A line about the run itself ("stopping: ...").
    virtual void Note(const std::string& text) = 0;
    virtual void Finish(const Board& board, const std::string& records) = 0;
};

enum class ViewKind { Live, Lines, Json };
std::unique_ptr<ProvisionView> MakeProvisionView(ViewKind kind);

}  // namespace kqctl
