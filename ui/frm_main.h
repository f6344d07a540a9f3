// The main window: a borderless panel of pictures with six option lamps,
// Convert and About buttons, and its own minimize and close buttons.
#pragma once

#include <QStringList>
#include <QWidget>
#include <string>
#include <vector>

#include "convert/convert.h"
#include "convert/option_table.h"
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

  // Files the program was started with: one is converted as Convert does
  // once its input is chosen; several as a drop of them is.
  void OpenFiles(const QStringList& paths);
  // Asks where the MIDI file of `input` goes, then converts it.
  void ConvertLog(const std::string& input);
  // Converts each log into a MIDI file beside it, asking before any file
  // already there is replaced, and lists at the end whatever failed.
  void ConvertLogsBeside(const std::vector<std::string>& inputs);

 protected:
  void dragEnterEvent(QDragEnterEvent* event) override;
  void dropEvent(QDropEvent* event) override;

 private:
  void imgConvert_Click();
  std::string SelectInputFile();
  std::string SelectMidFile(const std::string& suggested);
  // Asks where the MIDI file of `input` goes, offering `suggested` when given, and converts it.
  void SaveAndConvert(const std::string& input, const convert::Switches& lamps, const std::string& suggested);
  // The conversion of `input`, as the kind of file chosen last asks.
  convert::Request RequestFor(const std::string& input, convert::OutputFile output,
                              const convert::Switches& lamps) const;
  // Whether `input` can be read; if not, says why.
  bool Readable(const std::string& input);
  bool Converting() const;
  std::vector<convert::Outcome> RunRequests(std::vector<convert::Request> requests);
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
  // The file for sequencers was the kind chosen last in the save dialog.
  bool forSequencer_ = false;
};

}  // namespace velmora::ui
