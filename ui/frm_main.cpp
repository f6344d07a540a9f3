#include "ui/frm_main.h"

#include <QIcon>
#include <array>
#include <cmath>

#include "convert/conversion_options.h"
#include "ui/about_text.h"
#include "ui/frm_conv_prog.h"
#include "ui/path_case.h"
#include "ui/picture_control.h"
#include "ui/picture_resources.h"
#include "ui/platform.h"
#include "version/product_version.h"

namespace velmora::ui {
namespace {

// Shows or hides a control, as a click on an option lamp does.
void SetShown(PictureControl* control, bool shown) { control->setVisible(shown); }
bool Shown(const PictureControl* control) { return !control->isHidden(); }

struct DialogValues {
  const char* filter;  // with its NULs and the ending empty string
  const char* title;
  std::uint32_t flags;
  const char* defaultExtension;
};

const DialogValues kOpenDialog = {"genecyst ym2612 log files (*.gym)\0*.gym*\0", "select a .gym file to convert",
                                  CommDlg::OFN_FILEMUSTEXIST | CommDlg::OFN_PATHMUSTEXIST | CommDlg::OFN_HIDEREADONLY,
                                  "gym"};
const DialogValues kSaveDialog = {
    "standard midi files (*.mid)\0*.mid*\0", "select or create a .mid output file ",
    CommDlg::OFN_CREATEPROMPT | CommDlg::OFN_PATHMUSTEXIST | CommDlg::OFN_HIDEREADONLY | CommDlg::OFN_OVERWRITEPROMPT,
    "mid"};

// Fills the record, runs the dialog and cleans up the chosen path.
std::string RunFileDialog(QWidget* owner, const DialogValues& values,
                          const std::function<int(CommDlg::OPENFILENAME*)>& dialog) {
  std::array<char, 257> file{};
  std::array<char, 257> fileTitle{};
  CommDlg::OPENFILENAME record;
  record.lStructSize = CommDlg::kOpenFileNameSize;
  record.hwndOwner = owner;
  record.hInstance = nullptr;
  record.lpstrFilter = values.filter;
  record.lpstrCustomFilter = nullptr;
  record.nMaxCustFilter = 0;
  record.nFilterIndex = 1;
  record.lpstrFile = file.data();
  record.nMaxFile = static_cast<std::uint32_t>(file.size() - 1);
  record.lpstrFileTitle = fileTitle.data();
  record.nMaxFileTitle = static_cast<std::uint32_t>(fileTitle.size() - 1);
  record.lpstrInitialDir = "";
  record.lpstrTitle = values.title;
  record.Flags = values.flags;
  record.nFileOffset = 0;
  record.nFileExtension = 0;
  record.lpstrDefExt = values.defaultExtension;
  record.lCustData = 0;
  record.lpfnHook = nullptr;
  record.lpTemplateName = nullptr;
  if (!dialog || dialog(&record) == 0) return {};
  file.back() = '\0';
  const std::string chosen = basVelmora::TrimBlanks(std::string(file.data()));
  return LowerCaseWhereCaseIsIgnored(chosen);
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

  // Created from the bottom of the stack up: a later sibling lies above an earlier one.
  imgControlBar = Picture("imgControlBar", "controlbar", 0, 0, 300, 24, true);
  imgControlBarClose = Picture("imgControlBarClose", "close", 280, 6, 15, 13, true);
  imgControlBarMinimize = Picture("imgControlBarMinimize", "minimize", 264, 6, 15, 13, true);
  imgFormMain = Picture("imgFormMain", "formmain", 0, 20, 300, 128, true);
  imgStereoSoundOff = Picture("imgStereoSoundOff", "lamp-off", 10, 34, 15, 13, true);
  imgStereoSoundOn = Picture("imgStereoSoundOn", "lamp-on", 10, 34, 15, 13, true);
  imgPatchChangesOff = Picture("imgPatchChangesOff", "lamp-off", 10, 58, 15, 13, true);
  imgOldPitchBendOff = Picture("imgOldPitchBendOff", "lamp-off", 152, 58, 15, 13, true);
  imgOldPitchBendOn = Picture("imgOldPitchBendOn", "lamp-on", 152, 58, 15, 13, false);
  imgPitchBendOff = Picture("imgPitchBendOff", "lamp-off", 152, 34, 15, 13, true);
  imgPitchBendOn = Picture("imgPitchBendOn", "lamp-on", 152, 34, 15, 13, true);
  imgOldPitchBendDisabled = Picture("imgOldPitchBendDisabled", "lamp-disabled", 152, 58, 15, 13, false);
  imgConvert = Picture("imgConvert", "convert", 160, 112, 128, 24, true);
  imgPatchChangesOn = Picture("imgPatchChangesOn", "lamp-on", 10, 58, 15, 13, true);
  imgAbout = Picture("imgAbout", "about", 208, 6, 50, 13, true);
  imgVolumeLevelsOff = Picture("imgVolumeLevelsOff", "lamp-off", 10, 82, 15, 13, true);
  imgVolumeLevelsOn = Picture("imgVolumeLevelsOn", "lamp-on", 10, 80, 15, 13, false);
  imgDACSupportOff = Picture("imgDACSupportOff", "lamp-off", 152, 82, 15, 13, true);
  imgDACSupportOn = Picture("imgDACSupportOn", "lamp-on", 152, 82, 15, 13, true);

  imgControlBarMinimize->setToolTip("Minimize");
  imgControlBarClose->setToolTip("Close");

  // Option lamps: the On picture's visibility is the option.
  for (auto [on, off] :
       {std::pair{imgStereoSoundOn, imgStereoSoundOff}, std::pair{imgPatchChangesOn, imgPatchChangesOff},
        std::pair{imgVolumeLevelsOn, imgVolumeLevelsOff}, std::pair{imgOldPitchBendOn, imgOldPitchBendOff},
        std::pair{imgDACSupportOn, imgDACSupportOff}}) {
    on->Click = [on] { SetShown(on, false); };
    off->Click = [on] { SetShown(on, true); };
  }
  imgPitchBendOn->Click = [this] {
    SetShown(imgPitchBendOn, false);
    SetShown(imgOldPitchBendDisabled, true);
  };
  imgPitchBendOff->Click = [this] {
    SetShown(imgPitchBendOn, true);
    SetShown(imgOldPitchBendDisabled, false);
  };
  imgControlBar->MouseDown = [this](int b, int s, float x, float y) { imgControlBar_MouseDown(b, s, x, y); };
  imgControlBar->MouseMove = [this](int b, int s, float x, float y) { imgControlBar_MouseMove(b, s, x, y); };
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

bool frmMain::StereoSoundOn() const { return Shown(imgStereoSoundOn); }
bool frmMain::PatchChangesOn() const { return Shown(imgPatchChangesOn); }
bool frmMain::VolumeLevelsOn() const { return Shown(imgVolumeLevelsOn); }
bool frmMain::PitchBendOn() const { return Shown(imgPitchBendOn); }
bool frmMain::OldPitchBendOn() const { return Shown(imgOldPitchBendOn); }
bool frmMain::DACSupportOn() const { return Shown(imgDACSupportOn); }

void frmMain::imgControlBar_MouseDown(int /*button*/, int /*shift*/, float x, float y) {
  GrabX = x;
  GrabY = y;
}

void frmMain::imgControlBar_MouseMove(int button, int /*shift*/, float x, float y) {
  if (button != kLeftButton) return;
  // Measured from the title bar, which moves with the window, so the grabbed
  // point stays under the pointer.
  const int left = pos().x() + static_cast<int>(std::nearbyint(x - GrabX));
  const int top = pos().y() + static_cast<int>(std::nearbyint(y - GrabY));
  move(left, top);
}

void frmMain::imgAbout_Click() {
  if (Platform().MessageBox) Platform().MessageBox(this, AboutText(), AboutTitle());
}

std::string frmMain::SelectGymFile() { return RunFileDialog(this, kOpenDialog, Platform().GetOpenFileName); }

std::string frmMain::SelectMidFile() { return RunFileDialog(this, kSaveDialog, Platform().GetSaveFileName); }

void frmMain::imgConvert_Click() {
  auto& options = basVelmora::ConversionOptions;
  options.StereoSound = StereoSoundOn();
  options.PatchChanges = PatchChangesOn();
  options.VolumeLevels = VolumeLevelsOn();
  options.PitchBend = PitchBendOn();
  options.OldPitchBend = OldPitchBendOn() && PitchBendOn();
  options.DACSupport = DACSupportOn();

  std::string path = SelectGymFile();
  if (path.empty()) return;
  basVelmora::GymPath = basVelmora::TrimBlanks(path);
  path = SelectMidFile();
  if (path.empty()) return;
  basVelmora::MidPath = basVelmora::TrimBlanks(path);

  setCursor(Qt::WaitCursor);
  if (progress_ == nullptr) progress_ = new frmConvProg(this);
  progress_->exec();
  setCursor(Qt::ArrowCursor);
  ReportOutcome();
}

void frmMain::ReportOutcome() {
  const basVelmora::RunOutcome& outcome = progress_->LastOutcome();
  std::string text;
  if (!outcome.Succeeded) {
    text = "The conversion failed: " + outcome.Error;
  } else if (!outcome.Warnings.empty()) {
    text = "The MIDI file was written, but " + outcome.Warnings.front();
    for (std::size_t i = 1; i < outcome.Warnings.size(); ++i) text += "\r\n" + outcome.Warnings[i];
  }
  if (!text.empty() && Platform().MessageBox) Platform().MessageBox(this, text, kProductName);
}

}  // namespace velmora::ui
