// The main window: a borderless panel of pictures with six option lamps,
// Convert and About buttons, and its own minimize and close buttons.
#pragma once

#include <QWidget>
#include <string>

#include "convert/convert.h"
#include "convert/options.h"

namespace velmora::ui {

class Lamp;
class PictureControl;
class frmConvProg;

class frmMain : public QWidget {
  Q_OBJECT

 public:
  frmMain();
  ~frmMain() override;

  // The six switches as the lamps show them.
  convert::Switches LampSwitches() const;

  float GrabX = 0;
  float GrabY = 0;

  frmConvProg* ProgressWindow() const { return progress_; }

 private:
  void imgConvert_Click();
  std::string SelectInputFile();
  std::string SelectMidFile();
  void imgAbout_Click();
  void imgControlBar_MouseDown(int button, int shift, float x, float y);
  void imgControlBar_MouseMove(int button, int shift, float x, float y);
  void ReportOutcome(const convert::Outcome& outcome);

  PictureControl* Picture(const char* name, const char* picture, int left, int top, int width, int height,
                          bool visible);

  Lamp* lmpDACSupport = nullptr;
  Lamp* lmpVolumeLevels = nullptr;
  Lamp* lmpPatchChanges = nullptr;
  Lamp* lmpPitchBend = nullptr;
  Lamp* lmpOldPitchBend = nullptr;
  Lamp* lmpStereoSound = nullptr;
  PictureControl* imgAbout = nullptr;
  PictureControl* imgConvert = nullptr;
  PictureControl* imgFormMain = nullptr;
  PictureControl* imgControlBarMinimize = nullptr;
  PictureControl* imgControlBarClose = nullptr;
  PictureControl* imgControlBar = nullptr;

  frmConvProg* progress_ = nullptr;
};

}  // namespace velmora::ui
