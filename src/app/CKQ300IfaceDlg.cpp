#include "app/CKQ300IfaceDlg.h"

#include <QKeyEvent>
#include <array>

#include "app/DialogUnits.h"
#include "app/MessageTable.h"
#include "firmware/UpgradeCheck.h"
#include "page/FirmwareReloadButton.h"

namespace kq {
namespace {

constexpr int kProgramMajor = 2, kProgramMinor = 1;
constexpr int kFirstAttemptMs = 100;
constexpr int kRetryMs = 1000;
constexpr int kFirstSupervisionMs = 1000;
constexpr int kSupervisionMs = 100;
constexpr int kReloadNoticeMs = 5000;

// After "Firm. Reload" found nothing to rewrite, in place of "Hardware connected": the
// click must not look ignored. By language index, as the message table.
constexpr std::array<const char*, kLanguages> kNothingReloaded = {
    "Firm. Reload : nothing rewritten",       "Firm. Reload : rien n'a été réécrit",
    "Firm. Reload : nulla è stato riscritto", "Firm. Reload : nichts neu geschrieben",
    "Firm. Reload : nic nie przepisano",      "Firm. Reload : nada reescrito",
};

QString NothingReloadedText(int language) {
    return QString::fromUtf8(kNothingReloaded[static_cast<size_t>(
        language >= 0 && language < kLanguages ? language : 0)]);
}

}  // namespace

CKQ300IfaceDlg::CKQ300IfaceDlg(Parts parts, QWidget* parent)
    : QDialog(parent),
      parts_(parts),
      strip_(new CInfo(parts.clock, this)),
      firmwareFeedback_(*strip_, *this, parts.dialogs, parts.beeper),
      pageContext_{parts.link, *strip_, parts.beeper, parts.dialogs, parts.settings} {
    setFont(DialogFont());
    // A modal frame: no resizing, no minimise or maximise box.
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                   Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint |
                   Qt::MSWindowsFixedSizeDialogHint);
    const DialogUnits du(font());
    setFixedSize(du.X(kTemplateWidth), du.Y(kTemplateHeight));
    timer1_.setSingleShot(true);
    timer2_.setSingleShot(true);
    connect(&timer1_, &QTimer::timeout, this, [this] { OnTimer(kConnectTimer); });
    connect(&timer2_, &QTimer::timeout, this, [this] { OnTimer(kSuperviseTimer); });
    checkFirmwareUpgrade = [this] { return CheckFirmwareUpgrade(); };
}

bool CKQ300IfaceDlg::CheckFirmwareUpgrade() {
    // Blocks this thread for the whole transfer; the strip repaints as it goes.
    FirmwareContext context{parts_.link, parts_.upgrade, parts_.settings.FirmwareFolder,
                            parts_.settings.LanguageIndex, firmwareFeedback_};
    const bool restarting = kq::CheckFirmwareUpgrade(context);
    if (!restarting && context.unitLost) {
        // The unit stopped answering during the check: no configuration is read from it;
        // the next attempt finds it again.
        parts_.link.ClosePort();
        return true;
    }
    return restarting;
}

QString CKQ300IfaceDlg::Title(bool connected) const {
    QString title = QString("KQIFACE %1.%2").arg(kProgramMajor).arg(kProgramMinor);
    if (connected) {
        const CXmit& link = parts_.link;
        title += QString(" (S%1.%2H%3)")
                     .arg(link.SoftwareVersion / 10)
                     .arg(link.SoftwareVersion % 10)
                     .arg(link.HardwareVersion);
    }
    return title;
}

void CKQ300IfaceDlg::keyPressEvent(QKeyEvent* event) {
    switch (event->key()) {
        case Qt::Key_Escape:
        case Qt::Key_Return:
        case Qt::Key_Enter:
            event->accept();
            return;
        default:
            QDialog::keyPressEvent(event);
    }
}

void CKQ300IfaceDlg::OnInitDialog() {
    setWindowTitle(Title(false));
    page_ = new CSetting(pageContext_, this);
    page_->hide();
    page_->InitSettingsPage();
    WireFirmwareReload(*page_, parts_.upgrade);
    strip_->hide();
    timer1_.start(kFirstAttemptMs);
}

void CKQ300IfaceDlg::OnTimer(int id) {
    if (id == kConnectTimer) {
        timer1_.stop();
        if (ConnectStep()) {
            timer2_.start(kFirstSupervisionMs);
        } else {
            timer1_.start(kRetryMs);
        }
    } else if (id == kSuperviseTimer) {
        timer2_.stop();
        const bool lost = parts_.link.ErrorFlag != 0;
        parts_.link.ErrorFlag = 0;
        if (lost || parts_.upgrade.ForcedReload) {
            if (lost && parts_.link.PortGone()) {
                disappeared_ = DescribeDisappeared(parts_.link.DevicePath());
            }
            Disconnect();
            timer1_.start(kFirstAttemptMs);
        } else {
            timer2_.start(kSupervisionMs);
        }
    }
}

void CKQ300IfaceDlg::Disconnect() {
    page_->KillTimer0();
    page_->hide();
    LayoutWindows(nullptr);
    parts_.link.ClosePort();
}

bool CKQ300IfaceDlg::ConnectStep() {
    const int language = parts_.settings.LanguageIndex;
    const std::string waiting = GetMessageText(kMsgWaitingConnection, language);
    strip_->ShowStatus(QString::fromStdString(WithNotice(waiting)), 200, false);
    strip_->SetProgress(1, 0);
    LayoutWindows(nullptr);
    // A port refused or held by another program may be where the unit is: say why.
    obstacle_.clear();
    const bool found = parts_.link.ScanPorts([this](const PortReport& report) {
        const bool held = report.state == PortState::Busy || !report.holders.empty();
        if (obstacle_.empty() && (report.state == PortState::PermissionDenied || held)) {
            obstacle_ = DescribePort(report);
        }
    });
    if (!found) {
        if (const std::string text = WithNotice(waiting); text != waiting) {
            // Stays until the next attempt shows it again.
            strip_->ShowStatus(QString::fromStdString(text), kRetryMs + 200, false);
        }
        return false;
    }
    disappeared_.clear();
    const bool forced = parts_.upgrade.ForcedReload;
    if (checkFirmwareUpgrade()) {
        return false;  // the unit is restarting; the next attempt finds it again
    }
    LayoutWindows(page_);
    page_->OnConnected();
    if (forced) {
        strip_->ShowStatus(NothingReloadedText(language), kReloadNoticeMs, false);
    } else {
        strip_->ShowStatus(QString::fromStdString(GetMessageText(kMsgHardwareConnected, language)),
                           1000, false);
    }
    return true;
}

std::string CKQ300IfaceDlg::WithNotice(const std::string& waiting) const {
    const std::string& notice = obstacle_.empty() ? disappeared_ : obstacle_;
    return notice.empty() ? waiting : waiting + " " + notice;
}

void CKQ300IfaceDlg::LayoutWindows(CSetting* page) {
    int h = 0;
    if (page != nullptr) {
        const QSize full = page->PageSize();
        h = parts_.settings.ManufacturerMode ? full.height() : page->UpperAreaSize().height();
        page->setGeometry(0, 0, full.width(), h);
        page->update();
    } else if (page_ != nullptr) {
        page_->hide();
    }
    strip_->move(0, h);
    strip_->show();
    strip_->update();
    // Qt sizes the client area, so the caption's height is not added here.
    setFixedSize(width(), h + strip_->height());
    setWindowTitle(Title(page != nullptr));
}

}  // namespace kq
