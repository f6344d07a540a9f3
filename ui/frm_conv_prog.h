// The progress window: shown modally over the main window, it performs one
// conversion run each time it is shown and then hides itself.
#pragma once

#include <QDialog>

#include "convert/conversion_run.h"

namespace velmora::ui {

class PictureControl;

class frmConvProg : public QDialog {
  Q_OBJECT

 public:
  explicit frmConvProg(QWidget* owner);

  // What the last run came to.
  const basVelmora::RunOutcome& LastOutcome() const { return lastOutcome_; }
  int RunsPerformed() const { return runs_; }

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  void Form_Activate();

  PictureControl* imgFormConvProg = nullptr;
  basVelmora::RunOutcome lastOutcome_;
  int runs_ = 0;
};

}  // namespace velmora::ui
