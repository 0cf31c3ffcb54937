/*
 * Composes the phrase table's texts in both directions. Tr takes a row's wording in one language
 * and puts its arguments into the "%n" slots. Localize goes the other way: it matches an English
 * text against each row's English wording, keeps what stood in each slot, localizes those pieces
 * too, and fills the chosen language's wording with them. IsSlot and LiteralAt split a wording
 * into literal runs and slots. Match walks that split with backtracking, and Fill does the
 * substitution both functions share.
 */
#include "text/Phrases.h"

#include <array>
#include <optional>

#include "text/MessageTable.h"

namespace kq {
namespace {

using Captures = std::array<std::string_view, 9>;

// A slot is "%" followed by a digit from 1 to 9, so "%0" and a "%" at the very end are plain text;
// testing at + 1 first keeps pattern[at + 1] in range.
bool IsSlot(std::string_view pattern, size_t at) {
    return at + 1 < pattern.size() && pattern[at] == '%' && pattern[at + 1] >= '1' &&
           pattern[at + 1] <= '9';
}

// The literal text of pattern from at up to its next slot or its end.
std::string_view LiteralAt(std::string_view pattern, size_t at) {
    size_t end = at;
    while (end < pattern.size() && !IsSlot(pattern, end)) {
        ++end;
    }
    return pattern.substr(at, end - at);
}

// Whether text matches pattern from the given positions on; every slot takes at least
// one character, and the first way that fits the rest wins.
bool Match(std::string_view pattern, size_t p, std::string_view text, size_t t, Captures& caps) {
    // The whole pattern is used up, so the match holds only if the text is used up as well.
    if (p == pattern.size()) {
        return t == text.size();
    }
    if (!IsSlot(pattern, p)) {
        const std::string_view literal = LiteralAt(pattern, p);
        return text.substr(t, literal.size()) == literal &&
               Match(pattern, p + literal.size(), text, t + literal.size(), caps);
    }
    // The digit gives the capture index: "%1" is 0 and "%9" is 8.
    const size_t slot = static_cast<size_t>(pattern[p + 1] - '1');
    const size_t next = p + 2;
    // A slot that ends the pattern takes the rest of the text, which must not be empty.
    if (next == pattern.size()) {
        if (t >= text.size()) {
            return false;
        }
        caps[slot] = text.substr(t);
        return true;
    }
    const std::string_view literal = LiteralAt(pattern, next);
    // The search starts at t + 1, so the slot gets at least one character. Each place the next
    // literal appears is tried from left to right. For example, "is %1, not between %2 and %3"
    // against "is 5, not between 1 and 3" first finds ", not between " at 4, so %1 is "5", and the
    // rest then matches.
    for (size_t at = text.find(literal, t + 1); at != std::string_view::npos;
         at = text.find(literal, at + 1)) {
        caps[slot] = text.substr(t, at - t);
        if (Match(pattern, next, text, at, caps)) {
            return true;
        }
    }
    return false;
}

std::string Fill(std::string_view wording, const std::string* args, size_t count) {
    std::string text;
    text.reserve(wording.size());
    for (size_t i = 0; i < wording.size(); ++i) {
        // A "%n" whose n is above count is copied unchanged; ++i skips the digit after a replaced
        // slot.
        if (IsSlot(wording, i) && static_cast<size_t>(wording[i + 1] - '1') < count) {
            text += args[wording[i + 1] - '1'];
            ++i;
        } else {
            text += wording[i];
        }
    }
    return text;
}

const char* Wording(int row, int language) {
    const auto& texts = kPhraseTable[row].text;
    // A language out of range falls back to the English column, which is index 0.
    return texts[language >= 0 && language < kLanguages ? language : 0];
}

}  // namespace

// Wording indexes phrase rows by message-table language numbers, so both tables must count the
// same languages.
static_assert(kPhraseLanguages == kLanguages);

std::string Tr(int language, Phrase phrase, std::initializer_list<std::string_view> args) {
    std::array<std::string, 9> values;
    size_t count = 0;
    for (const std::string_view arg : args) {
        // Arguments after the ninth are dropped.
        if (count < values.size()) {
            values[count++] = std::string(arg);
        }
    }
    return Fill(Wording(phrase.Index(), language), values.data(), count);
}

std::string Localize(int language, std::string_view english) {
    // English, an out-of-range language and an empty text all come back unchanged, with no table
    // lookup.
    if (language <= 0 || language >= kLanguages || english.empty()) {
        return std::string(english);
    }
    for (int row = 0; row < kPhraseCount; ++row) {
        const std::string_view pattern = kPhraseTable[row].text[0];
        Captures caps{};
        if (!Match(pattern, 0, english, 0, caps)) {
            continue;
        }
        std::array<std::string, 9> values;
        // Each capture goes through Localize too, so a phrase inside a slot is translated. A slot
        // that captured nothing stays empty, because empty input comes back as given.
        for (size_t i = 0; i < caps.size(); ++i) {
            values[i] = Localize(language, caps[i]);
        }
        return Fill(Wording(row, language), values.data(), values.size());
    }
    // No row's English wording matched the whole text.
    return std::string(english);
}

}  // namespace kq
