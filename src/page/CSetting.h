#pragma once
// The settings page: the unit's configuration as controls bound to a ConfigRecord.
// Every change re-arms the apply countdown; the page's timer writes the record to
// the unit a few ticks after the last change.

#include <QPointer>
#include <QTimer>
#include <QWidget>

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <span>
#include <string>

#include "app/AppSettings.h"
#include "app/DialogUnits.h"
#include "app/StatusSink.h"
#include "config/ConfigRecord.h"
#include "config/IqTable.h"
#include "link/CXmit.h"
#include "platform/Beep.h"
#include "platform/Dialogs.h"

namespace kq {

class CIqList;

// What the page reaches outside itself.
struct PageContext {
    CXmit& link;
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
    uint8_t applyCountdown = 0;
    uint8_t defaultPending = 0;
    // The unit's IQ calibration table, kept across disconnections.
    IqTable iqTable;

    // Layout, labels and lists that do not depend on the unit. Called once after creation.
    void InitSettingsPage();
    // Pull (true: controls into the record, with validation; false at the first failure,
    // reported in a message box) or push (false: record into the controls).
    bool UpdateData(bool saveAndValidate);
    // Level and slider value labels; leaves the countdown at 10.
    void RefreshValueLabels();
    // The per-unit lists and enabling of OnConnected, step 1.
    void ApplyUnitLists(uint8_t modelCode, uint8_t hardwareVersion);
    // The logos combo's text.
    QString LogoText() const;
    void SetLogoText(const QString& text);

    // Controls by their resource number; null for an unknown number.
    QWidget* Control(int id) const;
    // Size in pixels of the whole page and of its upper area (frame 1072).
    QSize PageSize() const;
    QSize UpperAreaSize() const;

    // Reading and applying.
    void OnConnected();
    void OnTimer();  // one tick of timer 0
    void KillTimer0() { timer0_.stop(); }
    bool Timer0Active() const { return timer0_.isActive(); }
    void ReloadConfiguration();
    // Mode 0 writes the record as the unit's current configuration and reads it back;
    // mode 1 makes it the unit's default. True only when the unit took every step;
    // otherwise the strip says which step failed and how. False also when the pull
    // failed on what the user typed: nothing was sent, and the countdown is back at 0.
    bool ApplyConfiguration(int mode);
    // Decodes block into the record and the controls. A model-0x78 block from a file
    // ends the unit's block access, as the unit expects after every decode; one from
    // the unit was read whole and closed already.
    enum class BlockSource { Unit, File };
    void ReadConfigRecord(std::span<const uint8_t> block, BlockSource source);
    // Pulls, corrects and encodes the record for the unit's model: the length, 0 when
    // the block does not fit, std::nullopt when the pull failed on the user's edits.
    std::optional<uint16_t> WriteConfigRecord(std::span<uint8_t> block);

    // "Set as Def. Param": the next tick applies the page and makes it the default.
    void SetAsDefault();
    // SAVE (true) and LOAD (false) of a configuration file.
    void LoadSaveConfiguration(bool save);

    // The IQ calibration table. Reading and writing do nothing unless manufacturer mode
    // is on and the unit keeps a table (model 0x78, hardware version 3 or later).
    void ReadIqTable();
    // Writes the table and reads it back: false, after the strip said why, when the
    // unit did not take it; the list then shows what the unit holds, when it could
    // be read.
    bool WriteIqTable();
    void RefreshIqList();  // the list shows exactly the table
    // "-> TO FILE" (true) and "<- FROM FILE" (false).
    void LoadSaveIqTable(bool save);
    // A double-click on a cell of the list: a frequency retunes the unit through the
    // apply countdown, a correction opens the cell editor.
    void OnIqDoubleClick(int item, int subItem);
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
    bool Fail(const QString& message);
    // A failed exchange in the strip, after the 440 Hz beep.
    void ShowFailure(const QString& text);
    // "Configuration Error" after the long 880 Hz beep: a block that is no configuration.
    void ReportUnrecognisedBlock();
    void OnDefaultCountry();
    void MarkEdited(uint8_t countdown);
    void ConnectIqList();
    bool IqExchangesAllowed() const;
    bool IsIqRow(int item) const;  // a row of the table, not just of the list
    // The file chooser of the SAVE/LOAD buttons, opened in config/ with one filter:
    // the chosen path with extension appended by the file rule, empty when cancelled
    // (also when a save would replace a file of the extended name and the user says no).
    std::filesystem::path ChooseFileInConfig(bool save, const std::string& title,
                                             const std::string& filterName,
                                             const std::string& extension);
    // A file button's outcome in the strip for 2 s; a failure beeps 440 Hz before it.
    void ShowFileOutcome(const char* text, bool failure);

    QTimer timer0_;
    std::map<int, QPointer<QWidget>> controls_;
    bool pushing_ = false;  // a push is under way: slider moves are not the user's
    // The user changed a control since the record was last pushed into the controls.
    bool editedSincePush_ = false;
    DialogUnits units_;
    CIqList* iqList_ = nullptr;  // control 1075, a child of the page
};

}  // namespace kq
