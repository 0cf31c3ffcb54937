#pragma once
// The texts the tool says beyond the message table's 30 rows, in the table's six
// languages (PhraseTable.h). Code names a phrase by its English wording; the name is
// looked up when the program is built, so a wording missing from the table does not
// compile. "%1" to "%9" in a wording stand for values put in when the text is composed.

#include <initializer_list>
#include <string>
#include <string_view>

#include "text/PhraseTable.h"

namespace kq {

namespace phrase_detail {

constexpr bool SameText(const char* a, const char* b) {
    for (; *a != '\0' && *a == *b; ++a, ++b) {
    }
    return *a == *b;
}

// Not a constant expression, so that a wording missing from the table fails the build here.
inline void NotInThePhraseTable() {}

consteval int Find(const char* english) {
    for (int i = 0; i < kPhraseCount; ++i) {
        if (SameText(kPhraseTable[i].text[0], english)) {
            return i;
        }
    }
    NotInThePhraseTable();
    return -1;
}

}  // namespace phrase_detail

class Phrase {
  public:
    // english must be the first wording of a row of the phrase table.
    consteval Phrase(const char* english) : index_(phrase_detail::Find(english)) {}  // NOLINT
    constexpr int Index() const { return index_; }

  private:
    int index_;
};

// The phrase in language (English for a language out of range), each "%n" replaced by
// the n-th of args; a "%n" without an argument stays as it is.
std::string Tr(int language, Phrase phrase, std::initializer_list<std::string_view> args = {});

// A text the core composed in English (a flow's step, a port's state, a file's fault):
// put into language phrase by phrase, the values inside it kept. What matches no
// phrase stays as it is.
std::string Localize(int language, std::string_view english);

}  // namespace kq
