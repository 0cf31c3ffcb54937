#pragma once
// The settings page: the unit's configuration as controls bound to a ConfigRecord.
// Every change re-arms the apply countdown of the unit's session, which asks for the
// page's record a few ticks after the last change and writes it to the unit; the
// page shows what the session reads back. The page never talks to the unit itself.

#include <QLineEdit>
#include <QPointer>
#include <QWidget>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <span>
#include <string>

#include "app/AppSettings.h"
#include "app/DialogUnits.h"
#include "app/StatusSink.h"
#include "config/ConfigChecks.h"
#include "config/ConfigRecord.h"
#include "config/IqTable.h"
#include "platform/Beep.h"
#include "platform/Dialogs.h"
#include "session/SessionMessages.h"

namespace kq {

class CIqList;

// What the page reaches outside itself.
struct PageContext {
    // Sends an intent to the unit's session.
    std::function<void(SessionIntent)> post;
    StatusSink& status;
    Beeper& beeper;
    UserDialogs& dialogs;
    const AppSettings& settings;
};

class CSetting : public QWidget {
    Q_OBJECT
  public:
    // Template 129: the page, and the hidden frame 1072 that marks its upper area.
    static constexpr int kTemplateWidth = 350, kTemplateHeight = 392;
    static constexpr int kUpperWidth = 349, kUpperHeight = 252;

    CSetting(PageContext& context, QWidget* parent);
    ~CSetting() override;

    ConfigRecord record;
    // The IQ calibration table of the connected unit, as the list shows it.
    IqTable iqTable;

    // Layout, labels and lists that do not depend on the unit. Called once after creation.
    void InitSettingsPage();
    // Pull (true: controls into the record, with validation; false at the first failure)
    // or push (false: record into the controls). A failed check never takes the
    // keyboard: the field is marked until its value passes, and the strip names it by
    // its label with the check's words.
    bool UpdateData(bool saveAndValidate);
    // Level and slider value labels; a slider moved by the user re-arms the countdown
    // with 10.
    void RefreshValueLabels(bool byUser = false);
    // The same labels from the record as it stands.
    void ShowValueLabels();
    // The per-unit lists and enabling of the connection's first step.
    void ApplyUnitLists(uint8_t modelCode, uint8_t hardwareVersion);
    // The logos combo's text.
    QString LogoText() const;
    void SetLogoText(const QString& text);

    // Controls by their resource number; null for an unknown number.
    QWidget* Control(int id) const;
    // Size in pixels of the whole page and of its upper area (frame 1072).
    QSize PageSize() const;
    QSize UpperAreaSize() const;

    // The session's events for the page.
    // A unit was identified: lists and enabling for its model, then the page is shown.
    void OnConnected(const ConnectedEvent& unit);
    // The unit went away: the page is hidden and the IQ list, which was the unit's,
    // emptied and disabled.
    void OnDisconnected();
    // What the unit holds: into the record and the controls. A field whose value did
    // not change keeps its text and cursor, and the field being edited keeps what the
    // user is typing; the unit's value shows once the user leaves it.
    void ShowRecord(const ConfigRecord& unitRecord);
    // The countdown ended: pulls and checks the controls and sends the record.
    void OnPull(const PullEvent& pull);
    // The unit's IQ table, or none: the list is emptied.
    void ShowIqTable(const std::optional<IqTable>& table);

    // The model the page is laid out for; 0 before the first connection.
    uint8_t ModelCode() const { return unit_.model; }

    // The window closes: a cell being edited ends with what it holds (written first).
    void EndCellEdit();
    // The window closes: the page's record as the countdown's pull would send it; none
    // when a field the user typed fails its check (the strip says which).
    std::optional<ConfigRecord> RecordForClose();

    // "Set as Def. Param": the next tick applies the page and makes it the default.
    void SetAsDefault();
    // SAVE (true) and LOAD (false) of a configuration file.
    void LoadSaveConfiguration(bool save);
    // Pulls, corrects and encodes the record for the unit's model: the length, 0 when
    // the block does not fit, std::nullopt when the pull failed on the user's edits.
    std::optional<uint16_t> WriteConfigRecord(std::span<uint8_t> block);

    void RefreshIqList();  // the list shows exactly the table
    // "-> TO FILE" (true) and "<- FROM FILE" (false).
    void LoadSaveIqTable(bool save);
    // A double-click on a cell of the list: a frequency retunes the unit through the
    // apply countdown, a correction opens the cell editor.
    void OnIqDoubleClick(int item, int subItem);
    // A correction typed in a cell: a whole number from -10000 to 55535, or none (the strip
    // then names the column and the range).
    std::optional<int32_t> CheckIqCell(int subItem, const QString& text);
    // The cell editor's end: text, or none after Escape.
    void OnIqEndLabelEdit(int item, int subItem, const std::optional<QString>& text);

  protected:
    // Enter and Escape do nothing on the page, whatever holds the focus.
    void keyPressEvent(QKeyEvent* event) override;
    // A mouse release on a slider ends its movement.
    bool eventFilter(QObject* watched, QEvent* event) override;

    PageContext& context_;

  private:
    void BuildControls();
    // Labels whose text (in the chosen language) is wider than their place grow, and
    // move left when they would reach past the page's right margin.
    void FitLabels();
    void ConnectNotifications();
    void Register(int id, QWidget* widget, QRect units);
    bool Pull();
    void Push();
    struct CheckProblem {
        int id;            // the edit
        std::string text;  // "Enter an integer."
    };
    // The first range or length check the record fails, in the page's order.
    std::optional<CheckProblem> RecordProblem();
    // What the check of one edit says of its text now; none when it passes.
    std::optional<std::string> EditProblem(int id) const;
    std::string RangeText(const RangeCheck& check) const;
    std::string LengthText(int limit) const;
    static int EditOf(int32_t ConfigRecord::*number, std::u16string ConfigRecord::*text);
    // "Freq. (kHz) : Enter an integer between 47000 and 862000."
    QString LabelledProblem(int id, const std::string& text) const;
    // Marks every edit whose check fails and tells first in the strip (or takes the
    // told text back when nothing fails).
    void ShowCheckProblems(const std::optional<CheckProblem>& first);
    void RecheckMarkedField(QLineEdit* edit);
    // Marks edit with problem (tinted, the text as its tooltip), or takes the mark away.
    static void MarkCheck(QLineEdit* edit, const std::optional<QString>& problem);
    // The failed check the strip tells; empty takes the told one back.
    void TellCheck(const QString& text);
    int Language() const;
    // "Configuration Error" after the long 880 Hz beep, followed by detail (the file, and
    // what is wrong with it): a file that is no configuration of this unit.
    void ReportUnrecognisedBlock(const QString& detail = {});
    void OnDefaultCountry();
    void MarkEdited(uint8_t countdown);
    void ConnectIqList();
    // The table to the unit's session, when the unit keeps one.
    void SendIqTable(bool fromFile);
    bool IsIqRow(int item) const;  // a row of the table, not just of the list
    // The file chooser of the SAVE/LOAD buttons, opened in config/ with one filter:
    // the chosen path with extension appended by the file rule, empty when cancelled
    // (also when a save would replace a file of the extended name and the user says no).
    std::filesystem::path ChooseFileInConfig(bool save, const std::string& title,
                                             const std::string& filterName,
                                             const std::string& extension);
    // A file button's outcome in the strip, kept until the next outcome; a failure beeps
    // 440 Hz before it.
    void ShowFileOutcome(const QString& text, bool failure);
    // A chosen file as the strip names it: from the working folder when inside it.
    QString ShownPath(const std::filesystem::path& path) const;

    // A pushed text for the field being edited, shown once the user leaves the field
    // unless the user typed on.
    void ShowText(QLineEdit* edit, const QString& text);
    void ShowDeferredText(QLineEdit* edit);

  public:
    // The failed check the strip tells now; empty when every field passes.
    const QString& CheckText() const { return checkText_; }

  private:
    ConnectedEvent unit_;  // the unit the page was last laid out for
    std::map<QLineEdit*, QString> deferred_;
    std::map<int, QPointer<QWidget>> controls_;
    bool pushing_ = false;  // a push is under way: slider moves are not the user's
    QString checkText_;     // the failed check the strip tells, empty when none
    // The user changed a control since the record was last pushed into the controls.
    bool editedSincePush_ = false;
    DialogUnits units_;
    CIqList* iqList_ = nullptr;  // control 1075, a child of the page
};

}  // namespace kq
