/*
 * Gives three ways to show the same run, picked by MakeProvisionView. LiveView ignores single
 * events and redraws the whole Board on each Tick. LinesView prints a line per event, and JsonView
 * prints a JSON object per event. Both event views read the slot from the Board after it took the
 * event, so the step name, verdict and rate come from the slot's state rather than from the event.
 * Each keeps a per-slot map that is reset when a step begins, so that Progress events print only
 * when their share of the total changes. Header, Percent and Speed are shared by the views.
 */
#include "ProvisionView.h"

#include <algorithm>
#include <cstdio>
#include <map>

#include "platform/Terminal.h"

namespace kqctl {
namespace {

using Kind = SlotEvent::Kind;

// Integer percent, cut down: 1536 of 2048 bytes gives "75%". It is empty while the total is 0 or
// unknown.
std::string Percent(const SlotState& s) {
    return s.total > 0 ? std::to_string(s.done * 100 / s.total) + "%" : "";
}

// "11.2 kB/s, 4 s left" once the rate can be told.
std::string Speed(const SlotState& s) {
    // Nothing is shown until SlotState::Rate can tell a rate.
    const auto rate = s.Rate();
    if (!rate) {
        return "";
    }
    char text[64];
    // Time left assumes the rate holds: 40000 bytes left at 10000 B/s prints "10.0 kB/s, 4 s
    // left". A kB is 1000 bytes.
    const double left = static_cast<double>(s.total - s.done) / *rate;
    std::snprintf(text, sizeof text, "%.1f kB/s, %.0f s left", *rate / 1000.0, left);
    return text;
}

// Aborted and checked counts appear only when nonzero; continuous runs add the units done and the
// start time.
std::string Header(const Board& board) {
    std::string text = "kqctl provision " + board.recipe + ": " + std::to_string(board.passed) +
                       " passed, " + std::to_string(board.failed) + " failed, " +
                       std::to_string(board.Running()) + " running, " +
                       std::to_string(board.Waiting()) + " waiting";
    if (board.aborted > 0) {
        text += ", " + std::to_string(board.aborted) + " aborted";
    }
    if (board.checked > 0) {
        text += ", " + std::to_string(board.checked) + " checked";
    }
    if (board.continuous) {
        text += "; " + std::to_string(board.Done()) + " units done since " + board.since;
    }
    if (board.stopping) {
        text += "; stopping once the steps under way end";
    }
    return text;
}

// The whole board, redrawn in place.
class LiveView : public ProvisionView {
  public:
    // Single events draw nothing; the board is drawn only on Tick, so a burst of events costs one
    // redraw.
    void Event(const SlotEvent&, const Board&) override {}
    void Tick(const Board& board) override {
        // The width is read on every tick, so resizing the terminal takes effect at the next
        // drawing.
        const int columns = kq::TerminalColumns();
        std::string out;
        // Moves the cursor up over the lines of the last drawing so they are overwritten; the
        // first drawing moves nothing.
        if (drawn_ > 0) {
            out += "\x1b[" + std::to_string(drawn_) + "A";  // back to the header
        }
        const auto line = [&](std::string text) {
            // A line as wide as the terminal is cut to columns - 1 (79 of 80), so it never wraps;
            // a wrapped line would throw off the count used to move back up.
            if (static_cast<int>(text.size()) >= columns) {
                text.resize(static_cast<size_t>(columns > 1 ? columns - 1 : 1));
            }
            // The carriage return and erase-line clear whatever a longer earlier line left behind.
            out += "\r\x1b[K" + text + "\n";
        };
        line(Header(board));
        // A board taller than the terminal cannot be redrawn in place: the slots that
        // need a look (working, failed) come first, and the rest is counted.
        const int room = std::max(1, kq::TerminalRows() - 2 - static_cast<int>(notes_.size()));
        std::vector<const SlotState*> shown;
        // The first pass takes the slots still worth a look (not PASS and not ended), the second
        // the quiet ones, each in board order.
        for (const int pass : {0, 1}) {
            for (const SlotState& s : board.slots) {
                const bool quiet = s.verdict == "PASS" || s.ended;
                if (quiet == (pass == 1)) {
                    shown.push_back(&s);
                }
            }
        }
        // When the slots do not fit, the last row goes to the "more" line: with room 21 and 30
        // slots, 20 rows are drawn plus "10 more slots".
        const bool fits = static_cast<int>(shown.size()) <= room;
        cut_ = !fits;
        const size_t rows = fits ? shown.size() : static_cast<size_t>(room - 1);
        // Only the rows that are shown are sorted by number, so busy slots are still the ones
        // chosen but appear in slot order.
        std::sort(shown.begin(), shown.begin() + static_cast<long>(rows),
                  [](const SlotState* a, const SlotState* b) { return a->number < b->number; });
        for (size_t i = 0; i < rows; ++i) {
            line(Row(*shown[i]));
        }
        if (!fits) {
            line("   ... and " + std::to_string(shown.size() - rows) + " more slots");
        }
        for (const std::string& note : notes_) {
            line(note);
        }
        // Counts the header, the slot rows, the "more" line and the notes.
        const int drawn =
            1 + static_cast<int>(rows) + (fits ? 0 : 1) + static_cast<int>(notes_.size());
        // Lines left over from a taller drawing are cleared.
        for (int extra = drawn; extra < drawn_; ++extra) {
            line("");
        }
        drawn_ = std::max(drawn, drawn_);
        // The whole frame goes out in one write and is flushed, so it appears at once.
        std::fputs(out.c_str(), stdout);
        std::fflush(stdout);
    }
    // Notes pile up and are drawn under the board at every later tick; each one also takes a row
    // from the room for slots.
    void Note(const std::string& text) override { notes_.push_back(text); }
    // One last drawing; when slots were left out, every slot is printed once more as plain
    // scrolling lines, then the records file.
    void Finish(const Board& board, const std::string& records) override {
        Tick(board);
        if (cut_) {
            // The board did not fit: every slot once more, scrolling.
            for (const SlotState& s : board.slots) {
                std::printf("%s\n", Row(s).c_str());
            }
        }
        std::printf("records: %s\n", records.c_str());
        std::fflush(stdout);
    }

  private:
    // Fixed-width head: the number, then port, unit and reference cut or padded to 14, 20 and 14
    // characters, with "-" where a field is empty.
    static std::string Row(const SlotState& s) {
        char head[96];
        std::snprintf(head, sizeof head, "%2d %-14.14s %-20.20s %-14.14s ", s.number,
                      Shorter(s.port).c_str(), s.unit.empty() ? "-" : s.unit.c_str(),
                      s.reference.empty() ? "-" : s.reference.c_str());
        std::string row = head;
        // A unit with a verdict shows it and its reason, and any waiting text after it, such as
        // the take-off prompt.
        if (!s.verdict.empty()) {
            row += s.verdict + (s.reason.empty() ? "" : " " + s.reason);
            if (!s.waiting.empty()) {
                row += " (" + s.waiting + ")";
            }
            return row;
        }
        // While waiting, or before the first step, the row ends with the waiting text, if any.
        if (!s.waiting.empty() || s.step.empty()) {
            return row + (s.waiting.empty() ? "" : s.waiting);
        }
        char step[48];
        std::snprintf(step, sizeof step, "%d/%d %-13s", s.index, s.count, s.step.c_str());
        row += step;
        // A 20-cell bar: three quarters done gives 15 '#' and 5 '.'.
        if (s.total > 0) {
            constexpr int kWidth = 20;
            const int filled = static_cast<int>(s.done * kWidth / s.total);
            row += " [" + std::string(static_cast<size_t>(filled), '#') +
                   std::string(static_cast<size_t>(kWidth - filled), '.') + "] " + Percent(s);
            if (const std::string speed = Speed(s); !speed.empty()) {
                row += " " + speed;
            }
        }
        return row;
    }
    // A long device path keeps its end, where the names differ.
    static std::string Shorter(const std::string& port) {
        // A 20-character path keeps "~" and its last 13 characters: 14 in all, the width of the
        // port column.
        return port.size() <= 14 ? port : "~" + port.substr(port.size() - 13);
    }
    int drawn_ = 0;
    bool cut_ = false;  // the last drawing left slots out
    std::vector<std::string> notes_;
};

// One line per event, for logs and pipes.
class LinesView : public ProvisionView {
  public:
    // A slot is named by its port until its reference is known, then by the reference.
    void Event(const SlotEvent& e, const Board& board) override {
        const SlotState& s = board.slots[static_cast<size_t>(e.slot - 1)];
        const std::string who = "slot " + std::to_string(e.slot) +
                                (s.reference.empty() ? " " + s.port : " " + s.reference) + ": ";
        switch (e.kind) {
            case Kind::Waiting:
            case Kind::Unit:
                Print(who + e.text);
                break;
            case Kind::Reference:
                Print(who + "reference " + e.text);
                break;
            case Kind::StepBegins:
                // -1 matches no tenth, so the first progress of the step prints.
                tenth_[e.slot] = -1;
                Print(who + std::to_string(e.index) + "/" + std::to_string(e.count) + " " +
                      e.step.name);
                break;
            case Kind::Progress: {
                // Prints when the tenth changes and something is done, at most 11 lines a step.
                // With total 0 the tenth stays 0, so it prints only once.
                const int tenth = e.total > 0 ? static_cast<int>(e.done * 10 / e.total) : 0;
                if (e.done > 0 && tenth != tenth_[e.slot]) {
                    tenth_[e.slot] = tenth;
                    const std::string speed = Speed(s);
                    Print(who + s.step + " " + Percent(s) + " " + std::to_string(e.done) + "/" +
                          std::to_string(e.total) + " bytes" + (speed.empty() ? "" : ", " + speed));
                }
                break;
            }
            case Kind::StepEnds: {
                char ms[32];
                // The step's milliseconds as seconds with one decimal: 2350 gives " (2.3 s)" or "
                // (2.4 s)", as the rounding falls.
                std::snprintf(ms, sizeof ms, " (%.1f s)", static_cast<double>(e.step.ms) / 1000.0);
                Print(who + e.step.name + " " + kq::StepVerdictName(e.step.outcome) + ms +
                      (e.step.message.empty() ? "" : ": " + e.step.message));
                break;
            }
            case Kind::Done:
                // The verdict and reason are read from the board, which took them from this Done
                // event.
                Print(who + s.verdict + (s.reason.empty() ? "" : " " + s.reason));
                break;
            case Kind::NoUnit:
                // A slot where no unit answered is always reported as FAIL here.
                Print(who + "FAIL " + e.text);
                break;
            case Kind::Ended:
                break;
        }
    }
    void Note(const std::string& text) override { Print(text); }
    // The final counts, then where the records went.
    void Finish(const Board& board, const std::string& records) override {
        Print(Header(board));
        Print("records: " + records);
    }

  private:
    static void Print(const std::string& line) {
        std::printf("%s\n", line.c_str());
        // Flushed after each line, so a reader on a pipe sees events as they happen.
        std::fflush(stdout);
    }
    std::map<int, int> tenth_;
};

// One JSON object a line, keyed by slot and reference.
class JsonView : public ProvisionView {
  public:
    // Every line carries the slot, the port and the reference, which stays null until it is known.
    void Event(const SlotEvent& e, const Board& board) override {
        const SlotState& s = board.slots[static_cast<size_t>(e.slot - 1)];
        kq::Json line = {
            {"event", ""},
            {"slot", e.slot},
            {"port", s.port},
            {"reference", s.reference.empty() ? kq::Json(nullptr) : kq::Json(s.reference)}};
        switch (e.kind) {
            case Kind::Waiting:
                line["event"] = "waiting";
                line["message"] = e.text;
                break;
            case Kind::Unit:
                line["event"] = "unit";
                line["unit"] = e.text;
                break;
            case Kind::Reference:
                // The reference itself is already in the base field, read from the board.
                line["event"] = "reference";
                break;
            case Kind::StepBegins:
                line["event"] = "step";
                line["name"] = e.step.name;
                line["index"] = e.index;
                line["count"] = e.count;
                // -1 matches no percent, so the step's first progress prints, even at 0%.
                percent_[e.slot] = -1;
                break;
            case Kind::Progress: {
                // At most 101 progress lines a step; with total 0 the percent stays 0 and prints
                // once.
                const int percent = e.total > 0 ? static_cast<int>(e.done * 100 / e.total) : 0;
                if (percent == percent_[e.slot]) {
                    return;  // a line per percent is plenty
                }
                percent_[e.slot] = percent;
                line["event"] = "progress";
                line["name"] = s.step;
                line["done"] = e.done;
                line["total"] = e.total;
                break;
            }
            case Kind::StepEnds:
                line["event"] = "step-end";
                line["name"] = e.step.name;
                line["outcome"] = kq::StepVerdictName(e.step.outcome);
                line["ms"] = e.step.ms;
                line["message"] = e.step.message;
                break;
            case Kind::Done:
                line["event"] = "result";
                line["verdict"] = s.verdict;
                line["reason"] = s.reason.empty() ? kq::Json(nullptr) : kq::Json(s.reason);
                break;
            case Kind::NoUnit:
                line["event"] = "no-unit";
                line["message"] = e.text;
                break;
            // Ended is not shown.
            case Kind::Ended:
                return;
        }
        Print(line);
    }
    void Note(const std::string& text) override { Print({{"event", "note"}, {"message", text}}); }
    // The summary gives the counts the header shows, less the running and waiting ones.
    void Finish(const Board& board, const std::string& records) override {
        Print({{"event", "summary"},
               {"passed", board.passed},
               {"failed", board.failed},
               {"aborted", board.aborted},
               {"checked", board.checked},
               {"records", records}});
    }

  private:
    static void Print(const kq::Json& line) {
        std::printf("%s\n", kq::JsonLine(line).c_str());
        std::fflush(stdout);
    }
    std::map<int, int> percent_;
};

}  // namespace

// Reached with a value outside the enum, the function returns nullptr.
std::unique_ptr<ProvisionView> MakeProvisionView(ViewKind kind) {
    switch (kind) {
        case ViewKind::Live:
            return std::make_unique<LiveView>();
        case ViewKind::Lines:
            return std::make_unique<LinesView>();
        case ViewKind::Json:
            return std::make_unique<JsonView>();
    }
    return nullptr;
}

}  // namespace kqctl
