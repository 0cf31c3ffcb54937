/*
 * The main dialog: a scrolling settings page above the CInfo status strip, driven by session
 * events and closed only once the session lets it. OnSessionEvent receives each session event; it
 * updates the strip, shows or hides the page on connect and disconnect, and ends the window after
 * EndedEvent. Requests go the other way through pageContext_'s post hook and requestQuit.
 * OnInitDialog must run before any event arrives, because it creates the page_ and pageArea_ that
 * the handlers use. A window that vanishes without a close, found through an expose filter, is
 * treated as a request to close.
 */
#include "app/CKQ300IfaceDlg.h"

#include <QCloseEvent>
#include <QKeyEvent>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>

#include <QCoreApplication>
#include <QTimer>
#include <QWindow>

#include "app/DialogUnits.h"
#include "page/FirmwareReloadButton.h"
#include "platform/WindowPresence.h"
#include "text/Phrases.h"

namespace kq {
namespace {

// The title shows these as "KQIFACE 2.1".
constexpr int kProgramMajor = 2, kProgramMinor = 1;
// 600000 ms keeps the closing notice up for ten minutes. ShowStatus restarts the strip's timer, so
// each BusyEvent while closing renews it.
constexpr int kClosingNoticeMs = 600000;
// How soon, and then how often, a window that is no longer shown is looked for.
constexpr int kPresenceCheckMs = 300;

}  // namespace

CKQ300IfaceDlg::CKQ300IfaceDlg(Parts parts, QWidget* parent)
    : QDialog(parent),
      parts_(parts),
      strip_(new CInfo(parts.clock, this, parts.settings.LanguageIndex)),
      pageContext_{[this](SessionIntent intent) {
                       // post is checked at each call, so it may be assigned after construction;
                       // until then, intents are dropped.
                       if (post) {
                           post(std::move(intent));
                       }
                   },
                   *strip_, parts.beeper, parts.dialogs, parts.settings} {
    setFont(DialogFont());
    // A modal frame: no resizing, no minimise or maximise box.
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                   Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint |
                   Qt::MSWindowsFixedSizeDialogHint);
    const DialogUnits du(font());
    setFixedSize(du.X(kTemplateWidth), du.Y(kTemplateHeight));
    // A wrapped text makes the strip higher or lower: the window follows.
    connect(strip_, &CInfo::heightChanged, this, [this] {
        if (pageArea_ != nullptr) {
            // The page is laid out only while connected or restarting, matching what
            // OnSessionEvent shows. pageArea_ is null until OnInitDialog runs.
            LayoutWindows(connected_ || restarting_ ? page_ : nullptr);
        }
    });
}

QString CKQ300IfaceDlg::Title() const {
    QString title = QString("KQIFACE %1.%2").arg(kProgramMajor).arg(kProgramMinor);
    if (connected_) {
        // software holds major*10+minor, so 21 with hardware 3 shows as " (S2.1H3)".
        title += QString(" (S%1.%2H%3)")
                     .arg(unit_.software / 10)
                     .arg(unit_.software % 10)
                     .arg(unit_.hardware);
    }
    return title;
}

void CKQ300IfaceDlg::keyPressEvent(QKeyEvent* event) {
    switch (event->key()) {
        // Swallowed so that QDialog neither rejects on Escape nor accepts on Return; either would
        // hide the dialog without going through closeEvent and AskToEnd.
        case Qt::Key_Escape:
        case Qt::Key_Return:
        case Qt::Key_Enter:
            event->accept();
            return;
        default:
            QDialog::keyPressEvent(event);
    }
}

bool CKQ300IfaceDlg::AskToEnd() {
    // Without a requestQuit hook there is no session to ask, so the close goes ahead at once.
    if (!requestQuit) {
        return true;
    }
    // What the user did last goes first: a cell being edited is committed (its table is
    // queued before the request to end), and the page's record goes with the request.
    page_->EndCellEdit();
    std::optional<ConfigRecord> record;
    if (connected_) {
        record = page_->RecordForClose();
    }
    // requestQuit returns what the session is still waiting for. An empty optional means it can
    // end now, so the window may close.
    const std::optional<std::string> waitsFor =
        requestQuit(std::move(record), page_->LogoText().toStdU16String());
    if (waitsFor) {
        ShowClosingNotice(*waitsFor);
    }
    return !waitsFor;
}

void CKQ300IfaceDlg::ShowClosingNotice(const std::string& waitsFor) {
    strip_->ShowStatus(QString::fromStdString(
                           Tr(parts_.settings.LanguageIndex, "Closing when done: %1", {waitsFor})),
                       kClosingNoticeMs, false);
}

void CKQ300IfaceDlg::closeEvent(QCloseEvent* event) {
    // Once the session has ended, or with no hook at all, the close goes through.
    if (ended_ || !requestQuit) {
        event->accept();
        return;
    }
    if (closing_) {
        event->ignore();  // asked already: the window goes when the session has ended
        return;
    }
    if (AskToEnd()) {
        event->accept();
        return;
    }
    // From here on, EndedEvent closes the window and each BusyEvent renews the notice.
    closing_ = true;
    event->ignore();
}

void CKQ300IfaceDlg::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    // windowHandle is null until the native window exists, so the filter is installed at the first
    // show; watching_ limits it to a single install.
    if (!watching_ && windowHandle() != nullptr) {
        windowHandle()->installEventFilter(this);
        watching_ = true;
    }
}

bool CKQ300IfaceDlg::eventFilter(QObject* watched, QEvent* event) {
    // An expose that leaves the window unexposed while the widget still counts as visible starts a
    // presence check after 300 ms. This covers minimising as well as the native window being
    // destroyed.
    if (watched == windowHandle() && event->type() == QEvent::Expose &&
        !windowHandle()->isExposed() && isVisible()) {
        QTimer::singleShot(kPresenceCheckMs, this, &CKQ300IfaceDlg::CheckWindowStillThere);
    }
    return QDialog::eventFilter(watched, event);
}

void CKQ300IfaceDlg::CheckWindowStillThere() {
    QWindow* window = windowHandle();
    if (window == nullptr || windowGone_ || window->isExposed() || !isVisible()) {
        return;  // shown again, or closed the ordinary way
    }
    // Only a native window that no longer exists counts as gone.
    if (NativeWindowExists(*window)) {
        // Minimised or on another desktop: looked at again while it stays unseen.
        QTimer::singleShot(kPresenceCheckMs, this, &CKQ300IfaceDlg::CheckWindowStillThere);
        return;
    }
    // Set once, this stops further checks, and it makes EndedEvent quit the application instead of
    // closing the window.
    windowGone_ = true;
    // If a close was already asked for, the application ends now only when the session has ended.
    // Otherwise the session is asked now. Either way closing_ is set, so a later EndedEvent quits
    // through windowGone_.
    const bool endsNow = closing_ ? ended_ : AskToEnd();
    closing_ = true;
    if (endsNow || ended_) {
        QCoreApplication::quit();
    }
}

void CKQ300IfaceDlg::OnInitDialog() {
    setWindowTitle(Title());
    pageArea_ = new QScrollArea(this);
    pageArea_->setFrameShape(QFrame::NoFrame);
    pageArea_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    pageArea_->setWidgetResizable(false);
    // Created without a parent; setWidget makes the scroll area its parent.
    page_ = new CSetting(pageContext_, nullptr);
    page_->InitSettingsPage();
    pageArea_->setWidget(page_);
    pageArea_->hide();
    page_->hide();
    // The firmware reload button posts through the same hook as the page.
    WireFirmwareReload(*page_, pageContext_.post);
    strip_->hide();
    LayoutWindows(nullptr);
}

void CKQ300IfaceDlg::OnSessionEvent(const SessionEvent& event) {
    std::visit(
        [this](const auto& e) {
            using T = std::decay_t<decltype(e)>;
            if constexpr (std::is_same_v<T, StatusEvent>) {
                // An outcome stays until replaced or withdrawn, and a plain status shows for
                // durationMs before the outcome returns.
                if (e.outcome) {
                    strip_->ShowOutcome(QString::fromStdString(e.text));
                } else {
                    strip_->ShowStatus(QString::fromStdString(e.text), e.durationMs, false);
                }
            } else if constexpr (std::is_same_v<T, ProgressEvent>) {
                strip_->SetProgress(e.range, e.position);
            } else if constexpr (std::is_same_v<T, WindowEnabledEvent>) {
                setEnabled(e.enabled);
            } else if constexpr (std::is_same_v<T, MessageBoxEvent>) {
                parts_.dialogs.ShowMessage(e.text);
            } else if constexpr (std::is_same_v<T, ConnectedEvent>) {
                connected_ = true;
                restarting_ = false;
                unit_ = e;
                pageArea_->setEnabled(true);
                page_->OnConnected(e);
                LayoutWindows(page_);
            } else if constexpr (std::is_same_v<T, DisconnectedEvent>) {
                const bool shown = connected_ || restarting_;
                connected_ = false;
                // Only a page that is in view stays through a restart. A restart reported while
                // nothing is shown falls back to the empty layout.
                if (e.unitRestarting && shown) {
                    // The unit restarts: its page stays in view, disabled, until it is
                    // back; the strip says that it restarts.
                    restarting_ = true;
                    pageArea_->setEnabled(false);
                    // connected_ is now false, so the title drops the version suffix.
                    setWindowTitle(Title());
                } else {
                    restarting_ = false;
                    pageArea_->setEnabled(true);
                    page_->OnDisconnected();
                    LayoutWindows(nullptr);
                }
            } else if constexpr (std::is_same_v<T, RecordEvent>) {
                page_->ShowRecord(e.record);
            } else if constexpr (std::is_same_v<T, IqTableEvent>) {
                page_->ShowIqTable(e.table);
            } else if constexpr (std::is_same_v<T, PullEvent>) {
                page_->OnPull(e);
            } else if constexpr (std::is_same_v<T, BusyEvent>) {
                if (closing_ && e.busy) {
                    ShowClosingNotice(e.what);
                }
            } else if constexpr (std::is_same_v<T, EndedEvent>) {
                ended_ = true;
                // When the window is gone, the application quits. When a close is pending, close()
                // re-enters closeEvent, which now accepts because ended_ is set.
                if (windowGone_) {
                    QCoreApplication::quit();  // no window left to close
                } else if (closing_) {
                    close();
                }
            }
        },
        event);
}

// The availableGeometry hook replaces the screen when set. Without a screen, the window's own
// frame is the room, so KeepOnScreen leaves the window where it is.
QRect CKQ300IfaceDlg::AvailableGeometry() const {
    if (availableGeometry) {
        return availableGeometry();
    }
    const QScreen* shown = screen();
    return shown != nullptr ? shown->availableGeometry() : QRect(pos(), frameGeometry().size());
}

QMargins CKQ300IfaceDlg::FrameMargins() const {
    // frameGeometry includes the title bar and borders, while geometry is the client area only;
    // the margins are the difference on each side.
    const QRect outer = frameGeometry(), inner = geometry();
    return {inner.left() - outer.left(), inner.top() - outer.top(), outer.right() - inner.right(),
            outer.bottom() - inner.bottom()};
}

void CKQ300IfaceDlg::KeepOnScreen() {
    const QRect room = AvailableGeometry();
    const QMargins frame = FrameMargins();
    QRect outer(pos(), size().grownBy(frame));
    // For a frame 900 high in a room 800 high starting at 0, moving the bottom puts the top at
    // -100. The top check below then moves it back to 0, so the bottom stays past the screen.
    if (outer.right() > room.right()) {
        outer.moveRight(room.right());
    }
    if (outer.bottom() > room.bottom()) {
        outer.moveBottom(room.bottom());
    }
    // The title bar stays reachable: the top-left corner wins over the bottom-right.
    if (outer.left() < room.left()) {
        outer.moveLeft(room.left());
    }
    if (outer.top() < room.top()) {
        outer.moveTop(room.top());
    }
    if (outer.topLeft() != pos()) {
        move(outer.topLeft());
    }
}

void CKQ300IfaceDlg::LayoutWindows(CSetting* page) {
    int h = 0;
    int width = this->width();
    if (page != nullptr) {
        const QSize full = page->PageSize();
        // In manufacturer mode the whole page is shown; otherwise only its upper area.
        h = parts_.settings.ManufacturerMode ? full.height() : page->UpperAreaSize().height();
        page->resize(full.width(), h);
        // A screen too low for the whole window gets the page scrolling inside it, with
        // the strip below it always in view.
        const QMargins frame = FrameMargins();
        // room is the screen height left for the page once the frame and the strip are taken off.
        const int room =
            AvailableGeometry().height() - frame.top() - frame.bottom() - strip_->height();
        // max with 0 covers a strip taller than the room, which would otherwise give a negative
        // height.
        const int visible = std::max(0, std::min(h, room));
        // The scroll bar's width is added when the page must scroll, so the bar does not cover the
        // page's right edge.
        const int bar = visible < h ? pageArea_->verticalScrollBar()->sizeHint().width() : 0;
        pageArea_->setVerticalScrollBarPolicy(visible < h ? Qt::ScrollBarAlwaysOn
                                                          : Qt::ScrollBarAlwaysOff);
        pageArea_->setGeometry(0, 0, full.width() + bar, visible);
        // The width only grows here, so after a disconnect the window keeps the width it had with
        // the page.
        width = std::max(width, full.width() + bar);
        page->show();
        pageArea_->show();
        h = visible;
    } else if (pageArea_ != nullptr) {
        pageArea_->hide();
    }
    // The strip sits right under the visible page area, or at the top when no page is shown.
    strip_->move(0, h);
    strip_->show();
    strip_->update();
    // Qt sizes the client area, so the caption's height is not added here.
    setFixedSize(width, h + strip_->height());
    setWindowTitle(Title());
    // Grown downward in place, the window would reach past the screen's bottom.
    KeepOnScreen();
}

}  // namespace kq
