#pragma once
// The main window: hosts the settings page above the status strip and shows what the
// unit's session tells it. It never talks to the unit: the session finds the unit,
// watches the connection and runs every exchange on a thread of its own.

#include <QDialog>
#include <functional>
#include <optional>
#include <string>

#include "app/AppSettings.h"
#include "app/CInfo.h"
#include "page/CSetting.h"
#include "session/SessionMessages.h"

class QScrollArea;

namespace kq {

class CKQ300IfaceDlg : public QDialog {
    Q_OBJECT
  public:
    // Template 102.
    static constexpr int kTemplateWidth = 349, kTemplateHeight = 279;

    struct Parts {
        Clock& clock;
        Beeper& beeper;  // tones must not hold the window: an asynchronous one
        UserDialogs& dialogs;
        const AppSettings& settings;
    };

    explicit CKQ300IfaceDlg(Parts parts, QWidget* parent = nullptr);

    // Where the window's and the page's intents go, and how the window asks the
    // session to end; both set before OnInitDialog.
    std::function<void(SessionIntent)> post;
    // Asks the session to end, with what the page holds (none when a field fails its
    // check or no unit is connected) and the Logos box's name; returns what is written
    // to the unit before it ends, or none when the window may close at once.
    using QuitRequest = std::function<std::optional<std::string>(
        std::optional<ConfigRecord> pageRecord, std::u16string logoName)>;
    QuitRequest requestQuit;
    // The part of the screen the window may cover (without panels and docks), in
    // screen coordinates; the available geometry of the window's screen when not set.
    std::function<QRect()> availableGeometry;

    // Set-up: title, page and strip created hidden.
    void OnInitDialog();
    // One event of the session, on the window's thread.
    void OnSessionEvent(const SessionEvent& event);
    // Connected layout with page, not-connected layout with null; sets the title.
    void LayoutWindows(CSetting* page);

    CSetting& Page() { return *page_; }
    CInfo& Strip() { return *strip_; }
    bool Connected() const { return connected_; }
    // A close was asked for while the unit was being written: the window closes once
    // the session has ended.
    bool Closing() const { return closing_; }

  protected:
    // Enter and Escape neither close nor hide the window.
    void keyPressEvent(QKeyEvent* event) override;
    // Never in the middle of a write to the unit: what the user typed last (a cell being
    // edited, an edit still counting down) is written first; the window then says what
    // it waits for and closes by itself when the session has ended.
    void closeEvent(QCloseEvent* event) override;
    void showEvent(QShowEvent* event) override;
    // Sees the native window's exposure: a window no longer shown may have been
    // destroyed by the desktop.
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    QString Title() const;
    // Asks the session to end; true when nothing is left to write and the window may go.
    bool AskToEnd();
    void ShowClosingNotice(const std::string& waitsFor);
    QRect AvailableGeometry() const;
    // The window frame's thickness around the client area (title bar included); none
    // before the desktop has framed the window.
    QMargins FrameMargins() const;
    // Moves the window up and left as far as needed for all of it, frame included, to
    // lie on its screen; its title bar never goes above the screen's top.
    void KeepOnScreen();
    // While the window is not shown: whether the desktop destroyed it, in which case
    // the program ends as after a close (a step under way is finished first).
    void CheckWindowStillThere();

    Parts parts_;
    CInfo* strip_;  // created first: the page reports through it
    PageContext pageContext_;
    QScrollArea* pageArea_ = nullptr;  // scrolls the page when the screen is too low for it
    CSetting* page_ = nullptr;
    bool connected_ = false;
    bool restarting_ = false;  // the unit restarts: its page stays, disabled
    ConnectedEvent unit_;
    bool closing_ = false;
    bool ended_ = false;
    bool windowGone_ = false;
    bool watching_ = false;  // the native window's events are filtered
};

}  // namespace kq
