#include "app/QtDialogs.h"

#include <QApplication>
#include <QFileDialog>
#include <QMessageBox>

namespace kq {

void QtDialogs::ShowMessage(const std::string& text) {
    QMessageBox::warning(parent_, QApplication::applicationName(), QString::fromStdString(text));
}

bool QtDialogs::Confirm(const std::string& text) {
    return QMessageBox::question(parent_, QApplication::applicationName(),
                                 QString::fromStdString(text), QMessageBox::Yes | QMessageBox::No,
                                 QMessageBox::No) == QMessageBox::Yes;
}

std::filesystem::path QtDialogs::ChooseFile(const FileChoice& choice) {
    QFileDialog dialog(parent_, QString::fromStdString(choice.title),
                       QString::fromStdU16String(choice.folder.u16string()));
    dialog.setAcceptMode(choice.save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
    // Any name may be typed, also for opening: a file that cannot be read is reported
    // by the caller, as is one that cannot be written.
    dialog.setFileMode(QFileDialog::AnyFile);
    dialog.setNameFilter(QString::fromStdString(choice.filterName + " (" + choice.pattern + ")"));
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) {
        return {};
    }
    return std::filesystem::path(dialog.selectedFiles().first().toStdU16String());
}

}  // namespace kq
