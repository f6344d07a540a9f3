#include "ui/progress_window.h"

#include <QCloseEvent>
#include <QtConcurrent/QtConcurrentRun>

#include "ui/picture_control.h"
#include "ui/picture_resources.h"

namespace velmora::ui {

ProgressWindow::ProgressWindow(QWidget* owner, std::function<void()> whileConverting)
    : QDialog(owner, Qt::Dialog | Qt::FramelessWindowHint), whileConverting_(std::move(whileConverting)) {
  LoadPictureResources();
  setObjectName("ProgressWindow");
  setModal(true);
  setFixedSize(163, 63);
  QPalette palette = this->palette();
  palette.setColor(QPalette::Window, QColor(64, 64, 64));
  setPalette(palette);
  setAutoFillBackground(true);
  // One pixel larger than the window both ways: its last column and row are cut off.
  picture_ = new PictureControl(this, "picture", ":/pictures/converting.jpg", 0, 0, 164, 64);
  connect(&watcher_, &QFutureWatcher<std::vector<convert::Outcome>>::finished, this, [this] {
    outcomes_ = watcher_.result();
    running_ = false;
    hide();
  });
}

convert::Outcome ProgressWindow::Run(const convert::Request& request) { return RunAll({request}).front(); }

std::vector<convert::Outcome> ProgressWindow::RunAll(std::vector<convert::Request> requests) {
  const std::size_t count = requests.size();
  requests_ = std::move(requests);
  outcomes_.clear();
  if (count > 0) exec();
  // Whatever ends the window, there is one outcome per request.
  outcomes_.resize(count);
  return std::move(outcomes_);
}

void ProgressWindow::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  if (QWidget* owner = parentWidget()) {
    const QRect frame = owner->frameGeometry();
    move(frame.center() - QPoint(width() / 2, height() / 2));
  }
  StartRun();
}

void ProgressWindow::StartRun() {
  if (running_) return;
  running_ = true;
  ++runs_;
  // The run works on its own copy of the requests; this window only paints and waits.
  watcher_.setFuture(QtConcurrent::run([requests = requests_] {
    std::vector<convert::Outcome> outcomes;
    outcomes.reserve(requests.size());
    for (const convert::Request& request : requests) outcomes.push_back(convert::Convert(request));
    return outcomes;
  }));
  if (whileConverting_) whileConverting_();
}

void ProgressWindow::reject() {
  // Escape does not hide a conversion that is still running.
  if (running_) return;
  QDialog::reject();
}

void ProgressWindow::closeEvent(QCloseEvent* event) {
  if (running_) {
    event->ignore();
    return;
  }
  QDialog::closeEvent(event);
}

}  // namespace velmora::ui
