#pragma once
// The references a batch hands out, one a line in a text file, and who holds which.
// A reference goes to one unit, ever: once given it is written down before the unit
// gets it, so that a run cut short (a power cut, a crash) never gives it again.

#include <functional>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace kq {

// The longest reference a configuration carries, in characters.
constexpr std::size_t kMaxReferenceLength = 53;

// The references of text (UTF-8, with or without a byte order mark), one a line, in
// order; blank lines are skipped and the blanks around a reference taken off. False with error
// naming the line when a line is too long, holds a character a configuration cannot carry, or
// repeats another.
bool ParseReferenceList(std::string_view text, std::vector<std::u16string>& references,
                        std::string& error);

struct ReferenceClaim {
    std::optional<std::u16string> reference;  // none when the list is used up
    bool kept = false;                        // the unit holds it already
    std::string error;  // why none was given (used up, already held elsewhere, not written down)
};

// Hands out the references of a list to the units of a run, from any thread.
class ReferencePool {
  public:
    // given: the references earlier runs gave. remember writes a newly given one down
    // durably (false with the reason when it could not: it is then not given).
    ReferencePool(std::vector<std::u16string> list, std::set<std::u16string> given,
                  std::function<bool(const std::u16string&, std::string&)> remember);

    bool Listed(const std::u16string& reference) const;

    // The reference of the unit in slot, which holds held: held itself when it is on
    // the list (unless another slot of this run holds it too), otherwise the next one
    // on the list nobody was given. With tryOnly nothing is written down, but what it
    // names is kept from the other slots of this run all the same.
    // A second claim of the same slot, before Release, gives what the first gave.
    ReferenceClaim Claim(const std::u16string& held, int slot, bool tryOnly);

    // The unit of slot is done: the slot's next unit claims afresh. What it was given
    // stays given.
    void Release(int slot);

    // How many on the list were never given.
    std::size_t Left() const;

  private:
    mutable std::mutex mutex_;
    std::vector<std::u16string> list_;
    std::set<std::u16string> listed_;
    std::set<std::u16string> given_;
    std::vector<std::pair<std::u16string, int>> holders_;  // this run: reference, slot
    std::function<bool(const std::u16string&, std::string&)> remember_;
    std::size_t next_ = 0;  // the list before it is given
};

}  // namespace kq
