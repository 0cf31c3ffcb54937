#pragma once
// What the tool asks of the desktop besides its own window: message boxes and file
// choosers. Tests substitute a recorder.

#include <filesystem>
#include <string>

namespace kq {

// A file chooser as the page opens it: one filter, a starting folder, no default
// name or extension. A save chooser asks before an existing file of the name typed is
// overwritten; the caller asks for the name it writes when that differs.
struct FileChoice {
    bool save = false;
    std::string title;       // UTF-8
    std::string filterName;  // "Config."
    std::string pattern;     // "*.kqc"
    std::filesystem::path folder;
};

class UserDialogs {
  public:
    virtual ~UserDialogs() = default;
    // A modal message box with an OK button; text is UTF-8.
    virtual void ShowMessage(const std::string& text) = 0;
    // The path the user chose; empty when the chooser was cancelled.
    virtual std::filesystem::path ChooseFile(const FileChoice& choice) = 0;
    // A modal question with Yes and No; true for Yes. text is UTF-8.
    virtual bool Confirm(const std::string& text) = 0;
};

}  // namespace kq
