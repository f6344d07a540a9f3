#include "ui/file_dialog.h"

#include <QFileInfo>
#include <QMessageBox>

#include "ui/comm_dlg.h"

namespace velmora::ui {

FileDialog::FileDialog(QWidget* owner, const QString& title, std::uint32_t flags, bool save, int maxPathLength)
    : QFileDialog(owner, title), flags_(flags), save_(save), maxPathLength_(maxPathLength) {
  setOption(QFileDialog::DontUseNativeDialog);
  // The flag checks below ask their own questions.
  setOption(QFileDialog::DontConfirmOverwrite);
  setOption(QFileDialog::HideNameFilterDetails);
  setAcceptMode(save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
  setFileMode((flags & CommDlg::OFN_FILEMUSTEXIST) != 0 ? QFileDialog::ExistingFile : QFileDialog::AnyFile);
  setWindowModality(Qt::WindowModal);
}

QString FileDialog::ChosenPath() const { return selectedFiles().value(0); }

void FileDialog::Warn(const QString& text) {
  QMessageBox box(QMessageBox::Warning, windowTitle(), text, QMessageBox::Ok, this);
  box.exec();
}

bool FileDialog::Ask(const QString& text) {
  QMessageBox box(QMessageBox::Question, windowTitle(), text, QMessageBox::Yes | QMessageBox::No, this);
  box.setDefaultButton(QMessageBox::Yes);
  return box.exec() == QMessageBox::Yes;
}

void FileDialog::accept() {
  const QString path = ChosenPath();
  if (path.isEmpty()) return;
  const QFileInfo info(path);
  // A folder typed or picked is opened, as the dialog does by itself.
  if (info.isDir()) {
    QFileDialog::accept();
    return;
  }
  const QString name = info.fileName();
  if ((flags_ & CommDlg::OFN_PATHMUSTEXIST) != 0 && !info.absoluteDir().exists()) {
    Warn(QString("The folder of '%1' does not exist.\nCheck the path and try again.").arg(name));
    return;
  }
  if ((flags_ & CommDlg::OFN_FILEMUSTEXIST) != 0 && !info.exists()) {
    Warn(QString("'%1' was not found.\nCheck the file name and try again.").arg(name));
    return;
  }
  if (path.toLocal8Bit().size() > maxPathLength_) {
    Warn(
        QString("The path of '%1' is longer than %2 characters.\nChoose a shorter one.").arg(name).arg(maxPathLength_));
    return;
  }
  if (save_ && (flags_ & CommDlg::OFN_OVERWRITEPROMPT) != 0 && info.exists() &&
      !Ask(QString("'%1' already exists.\nDo you want to replace it?").arg(name))) {
    return;
  }
  if (save_ && (flags_ & CommDlg::OFN_CREATEPROMPT) != 0 && !info.exists() &&
      !Ask(QString("'%1' does not exist.\nDo you want to create it?").arg(name))) {
    return;
  }
  QFileDialog::accept();
}

}  // namespace velmora::ui
