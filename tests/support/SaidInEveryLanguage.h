#pragma once
// Whether a text the core composed in English is put into each of the other languages
// whole: changed, every number it holds kept, and no English word left outside quoted
// values and device names.

#include <gtest/gtest.h>

#include <cctype>
#include <string>

#include "text/MessageTable.h"
#include "text/Phrases.h"

namespace kq::test {

// The first English word of a composed text in text, outside quotes and device names;
// empty when there is none.
inline std::string EnglishWordIn(std::string text) {
    for (size_t open = text.find('"'); open != std::string::npos; open = text.find('"')) {
        const size_t close = text.find('"', open + 1);
        text.erase(open, close == std::string::npos ? std::string::npos : close - open + 1);
    }
    std::string word;
    for (const char c : text + " ") {
        // Bytes of accented letters belong to their word ("unità" is no "unit").
        if (std::isalpha(static_cast<unsigned char>(c)) != 0 ||
            static_cast<unsigned char>(c) >= 0x80) {
            word += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
            continue;
        }
        for (const char* english :
             {"the", "block", "write", "unit", "refused", "open", "close", "commit", "read",
              "answer", "answered", "reply", "sent", "restart", "shell", "did", "not",
              // A network port's words; its addresses (socket://HOST:PORT) hold none of them.
              "nothing", "listens", "connection", "closed", "went", "away", "within", "cannot",
              "reach", "find", "negotiation", "settings", "needs", "offer", "brackets", "must",
              "reports", "parity", "number"}) {
            if (word == english) {
                return word;
            }
        }
        word.clear();
    }
    return {};
}

// Each text in every language but English: changed, with every number it holds kept,
// and no English word left outside quoted values in the Romance and Polish wordings.
// systemWords, when given, ends english: the system's own message, which the system
// puts into its language, not the tool.
inline void ExpectSaidInEveryLanguage(const std::string& english,
                                      const std::string& systemWords = {}) {
    ASSERT_FALSE(english.empty());
    for (int language = 1; language < kLanguages; ++language) {
        const std::string said = Localize(language, english);
        EXPECT_NE(said, english) << "not put into language " << language;
        if (language != 3) {  // German has a "Block" of its own
            ASSERT_TRUE(said.ends_with(systemWords)) << said;
            EXPECT_EQ(EnglishWordIn(said.substr(0, said.size() - systemWords.size())), "") << said;
        }
        for (size_t i = 0; i < english.size(); ++i) {
            if (std::isdigit(static_cast<unsigned char>(english[i])) != 0) {
                size_t end = i;
                while (end < english.size() &&
                       std::isdigit(static_cast<unsigned char>(english[end])) != 0) {
                    ++end;
                }
                EXPECT_NE(said.find(english.substr(i, end - i)), std::string::npos) << said;
                i = end;
            }
        }
    }
}

}  // namespace kq::test
