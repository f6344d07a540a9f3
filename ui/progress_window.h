// The progress window: shown modally over the main window while one
// conversion runs on a worker thread; it hides itself when the run ends and
// cannot be dismissed before.
#pragma once

#include <QDialog>
#include <QFutureWatcher>
#include <functional>
#include <vector>

#include "convert/convert.h"

namespace velmora::ui {

class PictureControl;

class ProgressWindow : public QDialog {
  Q_OBJECT

 public:
  // `whileConverting`, when given, is called on the window's thread once a run is under way.
  ProgressWindow(QWidget* owner, std::function<void()> whileConverting);

  // Shows the window modally and runs the request behind it; returns when it is done.
  convert::Outcome Run(const convert::Request& request);
  // The same for several requests, run one after the other behind one showing
  // of the window; the outcomes come back in the requests' order.
  std::vector<convert::Outcome> RunAll(std::vector<convert::Request> requests);

  bool Running() const { return running_; }
  int RunsPerformed() const { return runs_; }

 public slots:
  void reject() override;

 protected:
  void showEvent(QShowEvent* event) override;
  void closeEvent(QCloseEvent* event) override;

 private:
  void StartRun();

  PictureControl* picture_ = nullptr;
  std::function<void()> whileConverting_;
  QFutureWatcher<std::vector<convert::Outcome>> watcher_;
  std::vector<convert::Request> requests_;
  std::vector<convert::Outcome> outcomes_;
  bool running_ = false;
  int runs_ = 0;
};

}  // namespace velmora::ui
