#pragma once
// Stand-ins for the desktop that remember what the tool asked of them.

#include <deque>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "platform/Beep.h"
#include "platform/Dialogs.h"

namespace kq::test {

class RecordingBeeper : public Beeper {
  public:
    void Beep(int frequencyHz, int durationMs) override {
        beeps.emplace_back(frequencyHz, durationMs);
    }
    std::vector<std::pair<int, int>> beeps;
};

// Answers each file chooser with the next of answers (cancelled when none is left).
class RecordingDialogs : public UserDialogs {
  public:
    void ShowMessage(const std::string& text) override { messages.push_back(text); }
    std::filesystem::path ChooseFile(const FileChoice& choice) override {
        choices.push_back(choice);
        if (answers.empty()) {
            return {};
        }
        std::filesystem::path answer = answers.front();
        answers.pop_front();
        return answer;
    }
    // Answers each question with the next of confirmations (No when none is left).
    bool Confirm(const std::string& text) override {
        questions.push_back(text);
        if (confirmations.empty()) {
            return false;
        }
        const bool yes = confirmations.front();
        confirmations.pop_front();
        return yes;
    }
    std::vector<std::string> messages;
    std::vector<FileChoice> choices;
    std::deque<std::filesystem::path> answers;
    std::vector<std::string> questions;
    std::deque<bool> confirmations;
};

}  // namespace kq::test
