/*
 * Parses a batch's reference list from UTF-8 text and hands its references out to the slots of a
 * run. ParseReferenceList yields the ordered list without repeats that a ReferencePool then
 * serves. The pool keeps three things under one mutex: the references ever given, which slot of
 * this run holds which, and a cursor into the list. Claim keeps the unit's own listed reference or
 * takes the next ungiven one, writing it down through remember before recording it. Release ends a
 * slot's hold without ungiving anything.
 */
#include "provision/ReferenceList.h"

#include <algorithm>

#include "config/CharacterMap.h"
#include "config/Utf8.h"

namespace kq {
namespace {

// Takes spaces, tabs and the carriage return of CRLF endings off both ends; other whitespace
// stays, so u"\tAB12 \r" becomes u"AB12".
std::u16string_view Trimmed(std::u16string_view text) {
    const auto blank = [](char16_t c) { return c == u' ' || c == u'\t' || c == u'\r'; };
    while (!text.empty() && blank(text.front())) {
        text.remove_prefix(1);
    }
    while (!text.empty() && blank(text.back())) {
        text.remove_suffix(1);
    }
    return text;
}

}  // namespace

bool ParseReferenceList(std::string_view text, std::vector<std::u16string>& references,
                        std::string& error) {
    // Cleared first, so the list holds only this text's references; after an error it still holds
    // those parsed before the bad line.
    references.clear();
    // Editors on Windows start UTF-8 files with a byte order mark.
    if (text.substr(0, 3) == "\xEF\xBB\xBF") {
        text.remove_prefix(3);
    }
    std::set<std::u16string> seen;
    int lineNumber = 0;
    for (size_t start = 0; start < text.size();) {
        const size_t end = std::min(text.find('\n', start), text.size());
        // Blank lines are counted too, so the number in an error is the line an editor shows.
        ++lineNumber;
        const std::string_view line = text.substr(start, end - start);
        start = end + 1;
        const std::u16string decoded = FromUtf8(line);
        const std::u16string reference(Trimmed(decoded));
        if (reference.empty()) {
            continue;
        }
        const std::string where = "line " + std::to_string(lineNumber) + ": ";
        // A U+FFFD anywhere in the decoded line fails it as not UTF-8, even one the file held as a
        // proper character.
        if (decoded.find(u'\uFFFD') != std::u16string::npos) {
            error = where + "not UTF-8 text";
            return false;
        }
        // The length is in UTF-16 units, so a character outside the Basic Multilingual Plane
        // counts twice.
        if (reference.size() > kMaxReferenceLength) {
            error = where + "\"" + ToUtf8(reference) + "\" is longer than " +
                    std::to_string(kMaxReferenceLength) + " characters";
            return false;
        }
        const auto bad = std::find_if(reference.begin(), reference.end(),
                                      [](char16_t c) { return !OccursInCharacterMap(c); });
        if (bad != reference.end()) {
            error = where + "\"" + ToUtf8(reference) + "\" holds \"" +
                    ToUtf8(std::u16string(1, *bad)) + "\", which a configuration cannot carry";
            return false;
        }
        // Tested last, so a repeated line that is also too long or holds a bad character reports
        // that instead.
        if (!seen.insert(reference).second) {
            error = where + "\"" + ToUtf8(reference) + "\" is on the list twice";
            return false;
        }
        references.push_back(reference);
    }
    return true;
}

ReferencePool::ReferencePool(std::vector<std::u16string> list, std::set<std::u16string> given,
                             std::function<bool(const std::u16string&, std::string&)> remember)
    : list_(std::move(list)),
      listed_(list_.begin(), list_.end()),
      given_(std::move(given)),
      remember_(std::move(remember)) {}

bool ReferencePool::Listed(const std::u16string& reference) const {
    return listed_.count(reference) != 0;
}

ReferenceClaim ReferencePool::Claim(const std::u16string& held, int slot, bool tryOnly) {
    const std::lock_guard lock(mutex_);
    const auto holder = [this](const std::u16string& reference) {
        const auto it = std::find_if(holders_.begin(), holders_.end(),
                                     [&](const auto& h) { return h.first == reference; });
        return it == holders_.end() ? 0 : it->second;
    };
    ReferenceClaim claim;
    // Another claim of the same slot (a retry) gives what it gave before.
    for (const auto& [reference, owner] : holders_) {
        if (owner == slot) {
            claim.reference = reference;
            claim.kept = reference == held;
            return claim;
        }
    }
    if (listed_.count(held) != 0) {
        if (const int other = holder(held); other != 0) {
            claim.error = "the unit in slot " + std::to_string(other) + " holds " + ToUtf8(held) +
                          " too: one of them is a copy";
            return claim;
        }
        // Written down as given, in case no run had recorded it yet.
        std::string why;
        // Under tryOnly, or when an earlier run gave it already, nothing is written down; it is
        // still marked given and held, so no other slot gets it.
        if (!tryOnly && given_.count(held) == 0 && !remember_(held, why)) {
            claim.error = why;
            return claim;
        }
        given_.insert(held);
        holders_.emplace_back(held, slot);
        claim.reference = held;
        claim.kept = true;
        return claim;
    }
    // Every entry skipped is in given_, and nothing leaves given_, so next_ never has to move
    // back.
    while (next_ < list_.size() && (given_.count(list_[next_]) != 0 || holder(list_[next_]) != 0)) {
        ++next_;
    }
    if (next_ == list_.size()) {
        claim.error = "every reference on the list has been given";
        return claim;
    }
    const std::u16string& reference = list_[next_];
    std::string why;
    // A failed remember leaves next_ and given_ as they were, so the next claim offers the same
    // reference again.
    if (!tryOnly && !remember_(reference, why)) {
        claim.error = why;
        return claim;
    }
    // Under a check it is only promised, but to this slot alone for the whole run.
    given_.insert(reference);
    holders_.emplace_back(reference, slot);
    claim.reference = reference;
    return claim;
}

void ReferencePool::Release(int slot) {
    const std::lock_guard lock(mutex_);
    // Only the hold ends; given_ keeps the reference, so Left and later claims still count it as
    // given.
    std::erase_if(holders_, [slot](const auto& h) { return h.second == slot; });
}

std::size_t ReferencePool::Left() const {
    const std::lock_guard lock(mutex_);
    // References promised under tryOnly are in given_ too, so a check run lowers this count as
    // well.
    return static_cast<std::size_t>(std::count_if(
        list_.begin(), list_.end(), [this](const auto& r) { return given_.count(r) == 0; }));
}

}  // namespace kq
