// Start-up: the main window, and the conversion of any files it was given.
#include <QApplication>
#include <QTimer>

#include "ui/main_window.h"

int main(int argc, char** argv) {
  // The window is pixel art: a screen's scale is rounded to a whole factor,
  // so that every picture pixel becomes an even block.
  QGuiApplication::setHighDpiScaleFactorRoundingPolicy(Qt::HighDpiScaleFactorRoundingPolicy::Round);
  QApplication application(argc, argv);
  velmora::ui::MainWindow window;
  window.show();
  // Qt has taken its own options out of the arguments; the rest are files.
  const QStringList files = QApplication::arguments().mid(1);
  if (!files.isEmpty()) QTimer::singleShot(0, &window, [&window, files] { window.OpenFiles(files); });
  return QApplication::exec();
}
