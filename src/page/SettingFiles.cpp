// SAVE and LOAD: the page's configuration as a file of one block, in the layout of
// the connected unit's model.

#include <array>
#include <filesystem>
#include <system_error>

#include "app/MessageTable.h"
#include "config/ConfigChecks.h"
#include "config/ConfigCodec.h"
#include "config/FieldLabels.h"
#include "config/LocalFiles.h"
#include "link/CXmit.h"
#include "page/CSetting.h"
#include "text/Phrases.h"

namespace kq {
std::filesystem::path CSetting::ChooseFileInConfig(bool save, const std::string& title,
                                                   const std::string& filterName,
                                                   const std::string& extension) {
    const std::filesystem::path folder = context_.settings.AppFolder / "config";
    std::error_code ignored;
    std::filesystem::create_directories(folder, ignored);  // the chooser starts there
    const std::filesystem::path chosen =
        context_.dialogs.ChooseFile({save, title, filterName, "*" + extension, folder});
    if (chosen.empty()) {
        return chosen;
    }
    const std::filesystem::path path = WithExtension(chosen, extension);
    // The chooser asked about the name typed; the name written has the extension added,
    // and an existing file of that name is replaced only when the user says so.
    std::error_code statusError;
    if (save && path != chosen &&
        std::filesystem::exists(std::filesystem::symlink_status(path, statusError))) {
        const std::u8string name = path.filename().u8string();
        const std::string text = Tr(Language(), "%1 already exists.\nDo you want to replace it?",
                                    {std::string(name.begin(), name.end())});
        if (!context_.dialogs.Confirm(text)) {
            return {};  // as if cancelled: nothing written, nothing shown
        }
    }
    return path;
}

void CSetting::ShowFileOutcome(const QString& text, bool failure) {
    if (failure) {
        context_.beeper.Beep(440, 250);
    }
    context_.status.ShowOutcome(text);
}

QString CSetting::ShownPath(const std::filesystem::path& path) const {
    // Under the working folder, from there ("config/news.kqc"); elsewhere whole.
    std::error_code error;
    const std::filesystem::path relative =
        std::filesystem::relative(path, context_.settings.AppFolder, error);
    const bool inside = !error && !relative.empty() && *relative.begin() != "..";
    const std::u8string shown = (inside ? relative : path).generic_u8string();
    return QString::fromUtf8(reinterpret_cast<const char*>(shown.data()),
                             static_cast<qsizetype>(shown.size()));
}

void CSetting::LoadSaveConfiguration(bool save) {
    const uint8_t model = unit_.model;
    const std::string extension = ConfigFileExtension(model);
    const std::filesystem::path path = ChooseFileInConfig(
        save, save ? "Save Configuration" : "Load Configuration", "Config.", extension);
    if (path.empty()) {
        return;
    }
    const QString named = QStringLiteral(": ") + ShownPath(path);

    if (save) {
        std::array<uint8_t, kConfigBlockSize> block{};
        const std::optional<uint16_t> length = WriteConfigRecord(block);
        // A block that failed its checks or does not fit is not a configuration to keep.
        if (!length) {
            ShowFileOutcome(
                QStringLiteral("Config. write Error") + named + QStringLiteral("; ") + checkText_,
                true);
            return;
        }
        if (*length == 0 || !WriteFileAtomically(path, {block.data(), *length}).ok) {
            ShowFileOutcome(QStringLiteral("Config. write Error") + named, true);
            return;
        }
        ShowFileOutcome(QStringLiteral("Saved") + named, false);
        return;
    }

    const FileReadResult file = ReadWholeFile(path, kConfigBlockSize);
    if (file.status != FileReadStatus::Ok) {
        // Missing, unreadable, or larger than any block.
        ShowFileOutcome(QStringLiteral("Config. read error") + named, true);
        return;
    }
    if (!ConfigBlockComplete(file.bytes, model)) {
        // Not a configuration of this unit: it must not become the current or the
        // default configuration.
        ReportUnrecognisedBlock(ShownPath(path));
        return;
    }
    // A file that decodes to values the page would not accept is not sent either: the
    // first such field is named.
    ConfigRecord loaded = record;
    DecodeConfigBlock(file.bytes, model, loaded);
    if (const auto problem = FirstFieldProblem(loaded, model)) {
        ReportUnrecognisedBlock(ShownPath(path) + QStringLiteral(", ") +
                                QString::fromStdString(FieldLabel(problem->field, Language()) +
                                                       " " + Localize(Language(), problem->rule)));
        return;
    }
    ShowRecord(loaded);
    // The session ends the unit's block access and applies the file as the default.
    context_.post(LoadFileIntent{});
    ShowFileOutcome(QStringLiteral("Loaded") + named, false);
}

}  // namespace kq
