/*
 * Supplies the default message box, program end and event processing behind Platform(). The set is
 * built at the first call and handed out by reference, so a replaced member counts for later
 * callers too.
 */
#include "ui/platform.h"

#include <QApplication>
#include <QMessageBox>
#include <cstdio>
#include <cstdlib>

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

void EndProgramNow() {
  // _Exit runs no destructors and may leave stream buffers unwritten, so they are flushed first.
  std::fflush(nullptr);
  std::_Exit(0);
}

void ProcessEvents() { QCoreApplication::processEvents(); }

PlatformServices MakeDefault() {
  PlatformServices services;
  services.MessageBox = ShowMessageBox;
  services.EndProgram = EndProgramNow;
  services.ProcessPendingMessages = ProcessEvents;
  return services;
}

}  // namespace

PlatformServices& Platform() {
  static PlatformServices services = MakeDefault();
  return services;
}

}  // namespace velmora::ui
