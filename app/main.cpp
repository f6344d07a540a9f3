// Start-up: the main window and nothing else.
#include <QApplication>

#include "ui/frm_main.h"

int main(int argc, char** argv) {
  QApplication application(argc, argv);
  velmora::ui::frmMain window;
  window.show();
  return QApplication::exec();
}
