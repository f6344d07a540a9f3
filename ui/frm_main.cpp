/*
 * Builds the main window from picture controls and lamps at fixed positions, and takes a
 * conversion from click to result. A click on Convert turns the lamps into options, asks for the
 * input and then the output path, hands all three to the progress window and reports the outcome.
 * Dialogs, message boxes and the program's end go through the Platform() services, each tested
 * before its call because it may be unset. The frameless window has no system title bar, so a
 * picture and its mouse handlers do the dragging.
 */
#include "ui/frm_main.h"

#include <QIcon>
#include <cmath>

#include "ui/about_text.h"
#include "ui/file_dialog.h"
#include "ui/frm_conv_prog.h"
#include "ui/lamp.h"
#include "ui/path_case.h"
#include "ui/picture_control.h"
#include "ui/picture_resources.h"
#include "ui/platform.h"
#include "version/product_version.h"

namespace velmora::ui {
namespace {

// Removes U+0020 blanks (and nothing else) from both ends of a chosen path.
std::string TrimBlanks(const std::string& text) {
  const auto first = text.find_first_not_of(' ');
  // Text that is empty or all blanks has no first character to keep.
  if (first == std::string::npos) return {};
  const auto last = text.find_last_not_of(' ');
  // Blanks inside the path survive: for " a b " first is 1 and last is 3, so three characters, "a
  // b", are kept.
  return text.substr(first, last - first + 1);
}

// Runs the dialog and cleans up the chosen path; empty when cancelled.
std::string RunFileDialog(FileDialog& dialog) {
  // An unset service looks like a cancelled dialog to the caller, which then stops quietly.
  if (!Platform().RunFileDialog) return {};
  const std::optional<QString> chosen = Platform().RunFileDialog(dialog);
  if (!chosen) return {};
  return LowerCaseWhereCaseIsIgnored(TrimBlanks(chosen->toStdString()));
}

}  // namespace

frmMain::frmMain() : QWidget(nullptr, Qt::Window | Qt::FramelessWindowHint) {
  LoadPictureResources();
  setObjectName("frmMain");
  setWindowTitle(kProductName);
  setWindowIcon(QIcon(":/pictures/icon.jpg"));
  setFixedSize(299, 147);
  QPalette palette = this->palette();
  palette.setColor(QPalette::Window, QColor(64, 64, 64));
  setPalette(palette);
  setAutoFillBackground(true);

  const convert::Switches initial = convert::Switches::Defaults();
  // Created from the bottom of the stack up: a later sibling lies above an earlier one.
  imgControlBar = Picture("imgControlBar", "controlbar", 0, 0, 300, 24, true);
  // Close, minimize and About lie within the title bar's area, so they must be created after it to
  // stay on top and receive their own clicks.
  imgControlBarClose = Picture("imgControlBarClose", "close", 280, 6, 15, 13, true);
  imgControlBarMinimize = Picture("imgControlBarMinimize", "minimize", 264, 6, 15, 13, true);
  imgFormMain = Picture("imgFormMain", "formmain", 0, 20, 300, 128, true);
  // The first rectangle places the lit picture and the second the Off picture; for this lamp they
  // coincide.
  lmpStereoSound = new Lamp(this, "lmpStereoSound", {10, 34, 15, 13}, {10, 34, 15, 13}, initial.StereoSound);
  lmpPatchChanges = new Lamp(this, "lmpPatchChanges", {10, 58, 15, 13}, {10, 58, 15, 13}, initial.PatchChanges);
  lmpOldPitchBend = new Lamp(this, "lmpOldPitchBend", {152, 58, 15, 13}, {152, 58, 15, 13}, initial.OldPitchBend);
  lmpPitchBend = new Lamp(this, "lmpPitchBend", {152, 34, 15, 13}, {152, 34, 15, 13}, initial.PitchBend);
  imgConvert = Picture("imgConvert", "convert", 160, 112, 128, 24, true);
  imgAbout = Picture("imgAbout", "about", 208, 6, 50, 13, true);
  // The lit Volume Levels lamp sits two rows above its Off picture.
  lmpVolumeLevels = new Lamp(this, "lmpVolumeLevels", {10, 80, 15, 13}, {10, 82, 15, 13}, initial.VolumeLevels);
  lmpDACSupport = new Lamp(this, "lmpDACSupport", {152, 82, 15, 13}, {152, 82, 15, 13}, initial.DACSupport);

  imgControlBarMinimize->setToolTip("Minimize");
  imgControlBarClose->setToolTip("Close");

  // Old pitch bend counts only with pitch bend; while it is off a cover lies over its lamp.
  lmpOldPitchBend->SetCovered(!lmpPitchBend->isChecked());
  // The call above sets the starting state, and this connection follows each later change of the
  // pitch bend lamp.
  connect(lmpPitchBend, &Lamp::toggled, lmpOldPitchBend, [this](bool on) { lmpOldPitchBend->SetCovered(!on); });
  imgControlBar->MouseDown = [this](int b, int s, float x, float y) { imgControlBar_MouseDown(b, s, x, y); };
  imgControlBar->MouseMove = [this](int b, int s, float x, float y) { imgControlBar_MouseMove(b, s, x, y); };
  // Adds the minimized flag to the current state instead of replacing it, so the window's other
  // state flags are kept.
  imgControlBarMinimize->Click = [this] { setWindowState(windowState() | Qt::WindowMinimized); };
  imgControlBarClose->Click = [] {
    if (Platform().EndProgram) Platform().EndProgram();
  };
  imgAbout->Click = [this] { imgAbout_Click(); };
  imgConvert->Click = [this] { imgConvert_Click(); };
}

frmMain::~frmMain() = default;

PictureControl* frmMain::Picture(const char* name, const char* picture, int left, int top, int width, int height,
                                 bool visible) {
  auto* control = new PictureControl(this, name, QString(":/pictures/%1.jpg").arg(picture), left, top, width, height);
  control->setVisible(visible);
  return control;
}

// Reads each lamp as it stands, including the old pitch bend lamp while it is covered.
convert::Switches frmMain::LampSwitches() const {
  return {.StereoSound = lmpStereoSound->isChecked(),
          .PatchChanges = lmpPatchChanges->isChecked(),
          .VolumeLevels = lmpVolumeLevels->isChecked(),
          .PitchBend = lmpPitchBend->isChecked(),
          .OldPitchBend = lmpOldPitchBend->isChecked(),
          .DACSupport = lmpDACSupport->isChecked()};
}

// Remembers where in the title bar the button went down; the move handler measures every drag step
// from this point.
void frmMain::imgControlBar_MouseDown(int /*button*/, int /*shift*/, float x, float y) {
  GrabX = x;
  GrabY = y;
}

void frmMain::imgControlBar_MouseMove(int button, int /*shift*/, float x, float y) {
  if (button != kLeftButton) return;
  // Measured from the title bar, which moves with the window, so the grabbed
  // point stays under the pointer.
  const int left = pos().x() + static_cast<int>(std::nearbyint(x - GrabX));
  // With the window at 100, a grab at 40 and the pointer now at 43, the window moves to 103. The
  // pointer then reads 40 again, so the grab point needs no update during a drag.
  const int top = pos().y() + static_cast<int>(std::nearbyint(y - GrabY));
  move(left, top);
}

void frmMain::imgAbout_Click() {
  if (Platform().MessageBox) Platform().MessageBox(this, AboutText(), AboutTitle());
}

std::string frmMain::SelectInputFile() {
  const auto dialog = MakeOpenDialog(this);
  return RunFileDialog(*dialog);
}

std::string frmMain::SelectMidFile() {
  const auto dialog = MakeSaveDialog(this);
  return RunFileDialog(*dialog);
}

void frmMain::imgConvert_Click() {
  // The options as the lamps stand when Convert is clicked, before any dialog.
  const convert::Options options = convert::Options::FromSwitches(LampSwitches());
  const std::string input = SelectInputFile();
  // Cancelling either dialog ends the request here, before the cursor changes or a progress window
  // exists for it.
  if (input.empty()) return;
  const std::string output = SelectMidFile();
  if (output.empty()) return;

  setCursor(Qt::WaitCursor);
  // Created on the first conversion and kept for later ones, with this window as its parent.
  if (progress_ == nullptr) progress_ = new frmConvProg(this);
  const convert::Outcome outcome =
      progress_->Run({.In = convert::InputFile{input}, .Out = convert::OutputFile{output}, .Settings = options});
  setCursor(Qt::ArrowCursor);
  ReportOutcome(outcome);
}

void frmMain::ReportOutcome(const convert::Outcome& outcome) {
  std::string text;
  // A failure takes precedence: its message is shown alone, and warnings that came with it are
  // left out.
  if (outcome.Failure) {
    text = "The conversion failed: " + outcome.Failure->Message;
  } else if (!outcome.Warnings.empty()) {
    // The first warning completes this sentence and each further one gets its own line, so three
    // warnings make a message of three lines.
    text = "The MIDI file was written, but " + outcome.Warnings.front();
    for (std::size_t i = 1; i < outcome.Warnings.size(); ++i) text += "\r\n" + outcome.Warnings[i];
  }
  // Empty text means success without warnings, which is reported by showing nothing.
  if (!text.empty() && Platform().MessageBox) Platform().MessageBox(this, text, kProductName);
}

}  // namespace velmora::ui
