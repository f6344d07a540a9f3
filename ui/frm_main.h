// The main window: a borderless panel of pictures with six option lamps,
// Convert and About buttons, and its own minimize and close buttons.
#pragma once

#include <QWidget>
#include <string>

namespace velmora::ui {

class PictureControl;
class frmConvProg;

class frmMain : public QWidget {
  Q_OBJECT

 public:
  frmMain();
  ~frmMain() override;

  // An option is on exactly while its On picture is shown.
  bool StereoSoundOn() const;
  bool PatchChangesOn() const;
  bool VolumeLevelsOn() const;
  bool PitchBendOn() const;
  bool OldPitchBendOn() const;
  bool DACSupportOn() const;

  float GrabX = 0;
  float GrabY = 0;

  frmConvProg* ProgressWindow() const { return progress_; }

 private:
  void imgConvert_Click();
  std::string SelectGymFile();
  std::string SelectMidFile();
  void imgAbout_Click();
  void imgControlBar_MouseDown(int button, int shift, float x, float y);
  void imgControlBar_MouseMove(int button, int shift, float x, float y);
  void ReportOutcome();

  PictureControl* Picture(const char* name, const char* picture, int left, int top, int width, int height,
                          bool visible);

  PictureControl* imgDACSupportOn = nullptr;
  PictureControl* imgDACSupportOff = nullptr;
  PictureControl* imgVolumeLevelsOn = nullptr;
  PictureControl* imgVolumeLevelsOff = nullptr;
  PictureControl* imgAbout = nullptr;
  PictureControl* imgPatchChangesOn = nullptr;
  PictureControl* imgConvert = nullptr;
  PictureControl* imgOldPitchBendDisabled = nullptr;
  PictureControl* imgPitchBendOn = nullptr;
  PictureControl* imgPitchBendOff = nullptr;
  PictureControl* imgOldPitchBendOn = nullptr;
  PictureControl* imgOldPitchBendOff = nullptr;
  PictureControl* imgPatchChangesOff = nullptr;
  PictureControl* imgStereoSoundOn = nullptr;
  PictureControl* imgStereoSoundOff = nullptr;
  PictureControl* imgFormMain = nullptr;
  PictureControl* imgControlBarMinimize = nullptr;
  PictureControl* imgControlBarClose = nullptr;
  PictureControl* imgControlBar = nullptr;

  frmConvProg* progress_ = nullptr;
};

}  // namespace velmora::ui
