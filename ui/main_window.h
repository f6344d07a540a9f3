// The main window: a borderless panel_ of pictures with six option lamps,
// Convert and About buttons, and its own minimize and close buttons.
#pragma once

#include <QLabel>
#include <QPointF>
#include <QStringList>
#include <QWidget>
#include <memory>
#include <string>
#include <vector>

#include "convert/analysis/voice_sound.h"
#include "convert/convert.h"
#include "convert/option_table.h"
#include "convert/options.h"
#include "ui/desktop_services.h"
#include "ui/sequencer_settings.h"

namespace velmora::ui {

class Lamp;
class PictureControl;
class ProgressWindow;

class MainWindow : public QWidget {
  Q_OBJECT

 public:
  explicit MainWindow(DesktopServices desktop = RealDesktop());
  ~MainWindow() override;

  // The six switches as the lamps show them.
  convert::BasicOptions LampOptions() const;

  ProgressWindow* Progress() const { return progress_; }
  // Where the title bar was last pressed, with any button, from its corner.
  QPointF GrabPoint() const { return {grabX_, grabY_}; }

  // Files the program was started with: one is converted as Convert does
  // once its input is chosen; several as a drop of them is.
  void OpenFiles(const QStringList& paths);
  // Asks where the MIDI file of `input` goes, then converts it.
  void ConvertLog(const std::string& input);
  // Converts each log into a MIDI file beside it, asking before any file
  // already there is replaced, and lists at the end whatever failed.
  void ConvertLogsBeside(const std::vector<std::string>& inputs);

  // What the MIDI file for sequencers has beyond --sequencer, as last taken.
  const SequencerSettings& SettingsForSequencer() const { return sequencerSettings_; }
  // Shows the settings of the file for sequencers over `owner`, keeping them if taken.
  void EditSequencerSettings(QWidget* owner);

 protected:
  void dragEnterEvent(QDragEnterEvent* event) override;
  void dropEvent(QDropEvent* event) override;

 private:
  void ConvertClicked();
  std::string SelectInputFile();
  std::string SelectMidFile(const std::string& suggested);
  // Asks where the MIDI file of `input` goes, offering `suggested` when given, and converts it.
  void SaveAndConvert(const std::string& input, const convert::BasicOptions& lamps, const std::string& suggested);
  // The conversion of `input`, as the kind of file chosen last asks; nothing,
  // with the reason in `refusal`, where a setting can no longer be taken.
  std::optional<convert::Request> RequestFor(const std::string& input, convert::OutputFile output,
                                             const convert::BasicOptions& lamps, std::string& refusal) const;
  // Whether `input` can be read; if not, says why.
  bool Readable(const std::string& input);
  bool Converting() const;
  std::vector<convert::Outcome> RunRequests(std::vector<convert::Request> requests);
  void AboutClicked();
  void TitleBarPressed(float x, float y);
  void TitleBarDragged(int button, float x, float y);
  // A failure in a message; a file written in a note that passes by itself,
  // with what the conversion made (the command line's report line) and its warnings.
  void ReportOutcome(const convert::Outcome& outcome, const std::string& input = {}, const std::string& output = {});
  void ShowReport(const QString& text, bool warned);
  // Each converted file's report line and the warnings of them all, in one note.
  void ReportDrop(const std::vector<std::string>& lines, const std::vector<std::string>& warnings);

  PictureControl* Picture(const char* name, const char* picture, int left, int top, int width, int height,
                          bool visible);

  // The FM voices measured by the conversions so far: each voice once.
  std::unique_ptr<convert::VoiceSounds> sounds_ = std::make_unique<convert::VoiceSounds>();
  QLabel* report_ = nullptr;  // the note that tells what a conversion made
  Lamp* dacSupportLamp_ = nullptr;
  Lamp* volumeLevelsLamp_ = nullptr;
  Lamp* patchChangesLamp_ = nullptr;
  Lamp* pitchBendLamp_ = nullptr;
  Lamp* oldPitchBendLamp_ = nullptr;
  Lamp* stereoSoundLamp_ = nullptr;
  PictureControl* aboutButton_ = nullptr;
  PictureControl* convertButton_ = nullptr;
  PictureControl* panel_ = nullptr;
  PictureControl* minimizeButton_ = nullptr;
  PictureControl* closeButton_ = nullptr;
  PictureControl* titleBar_ = nullptr;

  DesktopServices desktop_;
  // Where the title bar was grabbed, from its corner.
  float grabX_ = 0;
  float grabY_ = 0;
  ProgressWindow* progress_ = nullptr;
  // The file for sequencers was the kind chosen last in the save dialog.
  bool forSequencer_ = false;
  QString openFolder_;  // where the last log was opened from
  SequencerSettings sequencerSettings_;
  // Keeps the lamps, the type of file saved last and the folder, for the next run.
  void Remember() const;
};

}  // namespace velmora::ui
