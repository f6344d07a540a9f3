/*
 * Fills a DesktopServices record with functions that run Qt's modal dialogs, open the settings
 * store and end the process. The dialog functions block until the user has answered, and the file
 * and folder choosers turn a cancelled dialog into nullopt. WhileConverting is left empty here, so
 * a caller must test it before calling it.
 */
#include "ui/desktop_services.h"

#include <QSettings>

#include <QApplication>
#include <QFileDialog>
#include <QMessageBox>
#include <cstdio>
#include <cstdlib>

#include "ui/file_dialog.h"
#include "ui/sequencer_panel.h"

namespace velmora::ui {
namespace {

void ShowMessageBox(QWidget* owner, const std::string& text, const std::string& title) {
  // A CR LF pair is one line break.
  QString shown = QString::fromStdString(text);
  shown.replace("\r\n", "\n");
  QMessageBox box(QMessageBox::NoIcon, QString::fromStdString(title), shown, QMessageBox::Ok, owner);
  box.setTextFormat(Qt::PlainText);
  box.exec();
}

Answer AskWithAnswersForAll(QWidget* owner, const std::string& text, const std::string& title) {
  QMessageBox box(QMessageBox::Question, QString::fromStdString(title), QString::fromStdString(text),
                  QMessageBox::Yes | QMessageBox::YesToAll | QMessageBox::No | QMessageBox::NoToAll, owner);
  // A file name holding < or & would otherwise be open to being read as rich text.
  box.setTextFormat(Qt::PlainText);
  box.setDefaultButton(QMessageBox::No);
  switch (box.exec()) {
    case QMessageBox::Yes:
      return Answer::Yes;
    case QMessageBox::YesToAll:
      return Answer::YesToAll;
    case QMessageBox::NoToAll:
      return Answer::NoToAll;
    // No is also the fallback, so an unexpected result never replaces a file.
    default:
      return Answer::No;
  }
}

void EndProgramNow() {
  // _Exit runs no destructors or atexit handlers, so the C streams are flushed here, and work that
  // relies on a destructor must be finished before this call.
  std::fflush(nullptr);
  std::_Exit(0);
}

std::optional<QString> ShowFileDialog(FileDialog& dialog) {
  if (dialog.exec() != QDialog::Accepted) return std::nullopt;
  return dialog.ChosenPath();
}

}  // namespace

DesktopServices RealDesktop() {
  DesktopServices services;
  services.MessageBox = ShowMessageBox;
  services.AskForEach = AskWithAnswersForAll;
  services.EndProgram = EndProgramNow;
  services.RunFileDialog = ShowFileDialog;
  // Each call gives the caller its own QSettings, whose destructor writes pending changes.
  services.OpenSettings = [] { return std::make_unique<QSettings>("velmora", "velmora"); };
  services.RunSettingsPanel = [](SequencerPanel& panel) { return panel.exec() == QDialog::Accepted; };
  services.ChooseFolder = [](QWidget* owner, const QString& title, const QString& start) -> std::optional<QString> {
    const QString folder = QFileDialog::getExistingDirectory(owner, title, start,
                                                             QFileDialog::ShowDirsOnly | QFileDialog::DontUseNativeDialog);
    if (folder.isEmpty()) return std::nullopt;
    return folder;
  };
  return services;
}

}  // namespace velmora::ui
