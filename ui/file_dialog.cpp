#include "ui/file_dialog.h"

#include <QFileInfo>
#include <QMessageBox>

namespace velmora::ui {

FileDialog::FileDialog(QWidget* owner, const QString& title, QFileDialog::AcceptMode mode) : QFileDialog(owner, title) {
  setOption(QFileDialog::DontUseNativeDialog);
  // accept() asks its own questions, in the program's words.
  setOption(QFileDialog::DontConfirmOverwrite);
  // The description ends with its pattern already; the matching pattern after it stays hidden.
  setOption(QFileDialog::HideNameFilterDetails);
  setAcceptMode(mode);
  setFileMode(mode == QFileDialog::AcceptOpen ? QFileDialog::ExistingFile : QFileDialog::AnyFile);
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
  const bool save = acceptMode() == QFileDialog::AcceptSave;
  if (!info.absoluteDir().exists()) {
    Warn(QString("The folder of '%1' does not exist.\nCheck the path and try again.").arg(name));
    return;
  }
  if (!save && !info.exists()) {
    Warn(QString("'%1' was not found.\nCheck the file name and try again.").arg(name));
    return;
  }
  if (save && info.exists() && !Ask(QString("'%1' already exists.\nDo you want to replace it?").arg(name))) return;
  if (save && askBeforeCreating_ && !info.exists() &&
      !Ask(QString("'%1' does not exist.\nDo you want to create it?").arg(name))) {
    return;
  }
  QFileDialog::accept();
}

std::unique_ptr<FileDialog> MakeOpenDialog(QWidget* owner) {
  auto dialog = std::make_unique<FileDialog>(owner, "select a .gym file to convert", QFileDialog::AcceptOpen);
  // Each description ends with its patterns, and the patterns that follow it stay hidden.
  dialog->setNameFilters(
      {"genecyst ym2612 log files (*.gym) (*.gym*)", "VGM files (*.vgm *.vgz) (*.vgm *.vgz)", "All files (*) (*)"});
  dialog->setDefaultSuffix("gym");
  return dialog;
}

QString SequencerFileType() { return "MIDI file for sequencers (*.mid) (*.mid*)"; }

bool ChoseSequencerFile(const QFileDialog& dialog) {
  // The dialog gives the type as it shows it, its hidden patterns left out.
  const QString chosen = dialog.selectedNameFilter();
  return chosen == SequencerFileType() || chosen == "MIDI file for sequencers (*.mid)";
}

std::unique_ptr<FileDialog> MakeSaveDialog(QWidget* owner) {
  auto dialog = std::make_unique<FileDialog>(owner, "select or create a .mid output file ", QFileDialog::AcceptSave);
  dialog->setNameFilters({"standard midi files (*.mid) (*.mid*)", SequencerFileType()});
  dialog->setDefaultSuffix("mid");
  return dialog;
}

}  // namespace velmora::ui
