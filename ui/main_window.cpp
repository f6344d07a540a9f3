#include "ui/main_window.h"

#include <QAction>
#include <QDialogButtonBox>
#include <QDragEnterEvent>
#include <QPushButton>
#include <QDropEvent>
#include <QFileInfo>
#include <QIcon>
#include <QLayout>
#include <QMenu>
#include <QMimeData>
#include <QSettings>
#include <QTimer>
#include <QUrl>
#include <cmath>
#include <filesystem>
#include <set>

#include "chip_player/play_log.h"
#include "convert/input/file_input.h"
#include "convert/made_folders.h"
#include "convert/output_naming.h"
#include "convert/report_line.h"
#include "ui/about_text.h"
#include "ui/file_dialog.h"
#include "ui/progress_window.h"
#include "ui/lamp.h"
#include "ui/message_text.h"
#include "ui/path_case.h"
#include "ui/picture_control.h"
#include "ui/picture_resources.h"
#include "ui/sequencer_panel.h"
#include "ui/desktop_services.h"
#include "version/product_version.h"

namespace velmora::ui {
namespace {

// Removes U+0020 blanks (and nothing else) from both ends of a chosen path.
std::string TrimBlanks(const std::string& text) {
  const auto first = text.find_first_not_of(' ');
  // A path of blanks alone comes back empty, which callers take as a cancelled dialog.
  if (first == std::string::npos) return {};
  const auto last = text.find_last_not_of(' ');
  // Both ends count: "  a.vgm " has first 2 and last 6, so 5 characters are kept.
  return text.substr(first, last - first + 1);
}

// Runs the dialog and cleans up the chosen path; empty when cancelled.
std::string RunFileDialog(const DesktopServices& desktop, FileDialog& dialog) {
  if (!desktop.RunFileDialog) return {};
  const std::optional<QString> chosen = desktop.RunFileDialog(dialog);
  if (!chosen) return {};
  // Trimming comes first because the case check looks the path up in the file system.
  return LowerCaseWhereCaseIsIgnored(TrimBlanks(chosen->toStdString()));
}

// The local files among dropped URLs.
QStringList LocalFiles(const QMimeData* data) {
  QStringList files;
  if (data == nullptr || !data->hasUrls()) return files;
  for (const QUrl& url : data->urls())
    if (url.isLocalFile()) files.push_back(url.toLocalFile());
  return files;
}

// Each message brings its own leading line break, so the result can follow a heading directly.
std::string Lines(const std::vector<std::string>& messages) {
  std::string text;
  for (const std::string& message : messages) text += "\r\n" + AsSentence(message);
  return text;
}

}  // namespace

MainWindow::MainWindow(DesktopServices desktop)
    : QWidget(nullptr, Qt::Window | Qt::FramelessWindowHint), desktop_(std::move(desktop)) {
  LoadPictureResources();
  setObjectName("MainWindow");
  setWindowTitle(kProductName);
  setWindowIcon(QIcon(":/pictures/icon.jpg"));
  setFixedSize(299, 147);
  QPalette palette = this->palette();
  palette.setColor(QPalette::Window, QColor(64, 64, 64));
  setPalette(palette);
  setAutoFillBackground(true);
  setAcceptDrops(true);

  // The lamps as the last run left them, where the desktop keeps them, else the defaults.
  convert::BasicOptions initial = convert::BasicOptions::Defaults();
  if (const std::unique_ptr<QSettings> kept = desktop_.OpenSettings ? desktop_.OpenSettings() : nullptr) {
    for (auto [key, lamp] : {std::pair{"lamps/stereoSound", &initial.StereoSound}, {"lamps/patchChanges", &initial.PatchChanges},
                             {"lamps/volumeLevels", &initial.VolumeLevels}, {"lamps/pitchBend", &initial.PitchBend},
                             {"lamps/oldPitchBend", &initial.OldPitchBend}, {"lamps/dacSupport", &initial.DACSupport}}) {
      *lamp = kept->value(key, *lamp).toBool();
    }
    forSequencer_ = kept->value("saveType/forSequencers", false).toBool();
    openFolder_ = kept->value("folders/open").toString();
    sequencerSettings_ = LoadSettings(*kept);
  }
  // Created from the bottom of the stack up: a later sibling lies above an earlier one.
  titleBar_ = Picture("titleBar", "controlbar", 0, 0, 300, 24, true);
  closeButton_ = Picture("closeButton", "close", 280, 6, 15, 13, true);
  minimizeButton_ = Picture("minimizeButton", "minimize", 264, 6, 15, 13, true);
  panel_ = Picture("panel", "formmain", 0, 20, 300, 128, true);
  stereoSoundLamp_ = new Lamp(this, "stereoSoundLamp", {10, 34, 15, 13}, {10, 34, 15, 13}, initial.StereoSound);
  patchChangesLamp_ = new Lamp(this, "patchChangesLamp", {10, 58, 15, 13}, {10, 58, 15, 13}, initial.PatchChanges);
  oldPitchBendLamp_ = new Lamp(this, "oldPitchBendLamp", {152, 58, 15, 13}, {152, 58, 15, 13}, initial.OldPitchBend);
  pitchBendLamp_ = new Lamp(this, "pitchBendLamp", {152, 34, 15, 13}, {152, 34, 15, 13}, initial.PitchBend);
  convertButton_ = Picture("convertButton", "convert", 160, 112, 128, 24, true);
  aboutButton_ = Picture("aboutButton", "about", 208, 6, 50, 13, true);
  // The lit Volume Levels lamp sits two rows above its Off picture.
  volumeLevelsLamp_ = new Lamp(this, "volumeLevelsLamp", {10, 80, 15, 13}, {10, 82, 15, 13}, initial.VolumeLevels);
  dacSupportLamp_ = new Lamp(this, "dacSupportLamp", {152, 82, 15, 13}, {152, 82, 15, 13}, initial.DACSupport);

  minimizeButton_->setToolTip("Minimize");
  closeButton_->setToolTip("Close");

  // Old pitch bend counts only with pitch bend; while it is off a cover lies over its lamp.
  oldPitchBendLamp_->SetCovered(!pitchBendLamp_->isChecked());
  connect(pitchBendLamp_, &Lamp::toggled, oldPitchBendLamp_, [this](bool on) { oldPitchBendLamp_->SetCovered(!on); });
  titleBar_->MouseDown = [this](int, int, float x, float y) { TitleBarPressed(x, y); };
  titleBar_->MouseMove = [this](int button, int, float x, float y) { TitleBarDragged(button, x, y); };
  minimizeButton_->Click = [this] { setWindowState(windowState() | Qt::WindowMinimized); };
  closeButton_->Click = [this] {
    if (desktop_.EndProgram) desktop_.EndProgram();
  };
  aboutButton_->Click = [this] { AboutClicked(); };
  convertButton_->Click = [this] { ConvertClicked(); };
  for (Lamp* lamp : {stereoSoundLamp_, patchChangesLamp_, volumeLevelsLamp_, pitchBendLamp_, oldPitchBendLamp_, dacSupportLamp_}) {
    connect(lamp, &Lamp::toggled, this, [this] { Remember(); });
  }
  // The settings of the file for sequencers, from the window's context menu.
  auto* settings = new QAction(SequencerPanel::Title() + "…", this);
  settings->setObjectName("sequencerSettingsAction");
  connect(settings, &QAction::triggered, this, [this] { EditSequencerSettings(this); });
  addAction(settings);
  // A right press on the title bar is the start of a drag; elsewhere it opens the menu.
  setContextMenuPolicy(Qt::CustomContextMenu);
  connect(this, &QWidget::customContextMenuRequested, this, [this, settings](const QPoint& at) {
    if (titleBar_->geometry().contains(at)) return;
    auto* menu = new QMenu(this);
    menu->setObjectName("contextMenu");
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->addAction(settings);
    menu->popup(mapToGlobal(at));
  });
}

void MainWindow::EditSequencerSettings(QWidget* owner) {
  if (!desktop_.RunSettingsPanel) return;
  SequencerPanel panel(owner, sequencerSettings_, desktop_.ChooseFolder);
  if (!desktop_.RunSettingsPanel(panel)) return;
  sequencerSettings_ = panel.Settings();
  Remember();
}

void MainWindow::Remember() const {
  const std::unique_ptr<QSettings> kept = desktop_.OpenSettings ? desktop_.OpenSettings() : nullptr;
  if (!kept) return;
  const convert::BasicOptions lamps = LampOptions();
  kept->setValue("lamps/stereoSound", lamps.StereoSound);
  kept->setValue("lamps/patchChanges", lamps.PatchChanges);
  kept->setValue("lamps/volumeLevels", lamps.VolumeLevels);
  kept->setValue("lamps/pitchBend", lamps.PitchBend);
  kept->setValue("lamps/oldPitchBend", lamps.OldPitchBend);
  kept->setValue("lamps/dacSupport", lamps.DACSupport);
  kept->setValue("saveType/forSequencers", forSequencer_);
  kept->setValue("folders/open", openFolder_);
  SaveSettings(sequencerSettings_, *kept);
}

// The lamps and pictures are children of this window, so Qt deletes them with it.
MainWindow::~MainWindow() = default;

PictureControl* MainWindow::Picture(const char* name, const char* picture, int left, int top, int width, int height,
                                 bool visible) {
  auto* control = new PictureControl(this, name, QString(":/pictures/%1.jpg").arg(picture), left, top, width, height);
  control->setVisible(visible);
  return control;
}

convert::BasicOptions MainWindow::LampOptions() const {
  return {.StereoSound = stereoSoundLamp_->isChecked(),
          .PatchChanges = patchChangesLamp_->isChecked(),
          .VolumeLevels = volumeLevelsLamp_->isChecked(),
          .PitchBend = pitchBendLamp_->isChecked(),
          .OldPitchBend = oldPitchBendLamp_->isChecked(),
          .DACSupport = dacSupportLamp_->isChecked()};
}

void MainWindow::TitleBarPressed(float x, float y) {
  grabX_ = x;
  grabY_ = y;
}

void MainWindow::TitleBarDragged(int button, float x, float y) {
  // The left button must be held alone: left and right together arrive as 3, and moves with no
  // button held as 0.
  if (button != kLeftButton) return;
  // Measured from the title bar, which moves with the window, so the grabbed
  // point stays under the pointer.
  const int left = pos().x() + static_cast<int>(std::nearbyint(x - grabX_));
  const int top = pos().y() + static_cast<int>(std::nearbyint(y - grabY_));
  // With the window at x 100, the grab at 10 and the pointer now at 25, left becomes 100 + 15 =
  // 115, which puts the pointer back at 10 on the bar.
  move(left, top);
}

void MainWindow::AboutClicked() {
  if (desktop_.MessageBox) desktop_.MessageBox(this, AboutText(), AboutTitle());
}

std::string MainWindow::SelectInputFile() {
  const auto dialog = MakeOpenDialog(this);
  if (!openFolder_.isEmpty()) dialog->setDirectory(openFolder_);
  const std::string chosen = RunFileDialog(desktop_, *dialog);
  if (!chosen.empty()) {
    openFolder_ = QFileInfo(QString::fromStdString(chosen)).absolutePath();
    Remember();
  }
  return chosen;
}

std::string MainWindow::SelectMidFile(const std::string& suggested) {
  const auto dialog = MakeSaveDialog(this);
  if (forSequencer_) dialog->selectNameFilter(SequencerFileType());
  if (!suggested.empty()) dialog->selectFile(QString::fromStdString(suggested));
  // The file for sequencers has its settings: shown when the user picks that
  // type, and again from a button of the dialog while it is the type chosen.
  auto* settings = new QPushButton("Settings…");
  settings->setObjectName("sequencerSettingsButton");
  settings->setEnabled(ChoseSequencerFile(*dialog));
  if (auto* buttons = dialog->findChild<QDialogButtonBox*>("buttonBox")) {
    buttons->addButton(settings, QDialogButtonBox::ActionRole);
  } else {
    dialog->layout()->addWidget(settings);
  }
  FileDialog* shown = dialog.get();
  connect(settings, &QPushButton::clicked, this, [this, shown] { EditSequencerSettings(shown); });
  connect(shown, &QFileDialog::filterSelected, this, [this, shown, settings] {
    const bool sequencer = ChoseSequencerFile(*shown);
    settings->setEnabled(sequencer);
    if (sequencer) EditSequencerSettings(shown);
  });
  const std::string chosen = RunFileDialog(desktop_, *dialog);
  // The kind of file chosen last is the kind the next conversions write.
  if (!chosen.empty()) {
    forSequencer_ = ChoseSequencerFile(*dialog);
    Remember();
  }
  return chosen;
}

std::optional<convert::Request> MainWindow::RequestFor(const std::string& input, convert::OutputFile output,
                                                    const convert::BasicOptions& lamps, std::string& refusal) const {
  // The lamps, and for a sequencer file everything it has, as the command line's --sequencer, with its settings.
  convert::Choices choices;
  choices.Basic = lamps;
  if (forSequencer_) {
    const std::string folder = std::filesystem::path(output.Path).parent_path().string();
    if (std::string why = ApplySettings(sequencerSettings_, folder.empty() ? "." : folder, choices); !why.empty()) {
      refusal = "'" + output.Path + "' was not written: the setting " + why;
      return std::nullopt;
    }
  }
  return convert::RequestFor(convert::Resolve(choices), input, std::move(output), {.Sounds = sounds_.get(), .Player = chip_player::PlayVgm});
}

bool MainWindow::Readable(const std::string& input) {
  const std::optional<convert::Error> unreadable = convert::InputUnreadable(input);
  if (!unreadable) return true;
  // Wrapped as an outcome so that ReportOutcome words it like a failed conversion.
  convert::Outcome failed;
  failed.Failure = unreadable;
  ReportOutcome(failed);
  return false;
}

void MainWindow::SaveAndConvert(const std::string& input, const convert::BasicOptions& lamps, const std::string& suggested) {
  // A log that cannot be read is told of before anything is asked.
  if (!Readable(input)) return;
  const std::string output = SelectMidFile(suggested);
  if (output.empty()) return;
  std::string refusal;
  std::optional<convert::Request> request = RequestFor(input, convert::OutputFile{output}, lamps, refusal);
  if (!request) {
    convert::Outcome refused;
    refused.Failure = convert::Error{convert::ErrorKind::Unwritable, refusal};
    ReportOutcome(refused);
    return;
  }
  ReportOutcome(RunRequests({std::move(*request)}).front(), input, output);
}

// A null progress_ means that no conversion has been started yet.
bool MainWindow::Converting() const { return progress_ != nullptr && progress_->Running(); }

std::vector<convert::Outcome> MainWindow::RunRequests(std::vector<convert::Request> requests) {
  // The folders the files are exported to are made as the command line makes
  // them; a request whose folder cannot be made fails alone.
  convert::MadeFolders made;
  std::vector<std::optional<convert::Error>> refused(requests.size());
  std::vector<convert::Request> runnable;
  for (std::size_t index = 0; index < requests.size(); ++index) {
    for (const std::optional<convert::FolderExport>* folder : {&requests[index].ExportSamples, &requests[index].ExportInstruments}) {
      if (!*folder || refused[index]) continue;
      if (std::string error = made.Make((*folder)->Folder); !error.empty()) {
        refused[index] = convert::Error{convert::ErrorKind::Unwritable,
                                        "cannot make the folder '" + (*folder)->Folder + "': " + error};
      }
    }
    if (const auto& bank = requests[index].SoundBank; bank && !refused[index]) {
      const std::string folder = std::filesystem::path(bank->Path).parent_path().string();
      if (std::string error = folder.empty() ? std::string() : made.Make(folder); !error.empty()) {
        refused[index] = convert::Error{convert::ErrorKind::Unwritable, "cannot make the folder '" + folder + "': " + error};
      }
    }
    if (!refused[index]) runnable.push_back(std::move(requests[index]));
  }
  setCursor(Qt::WaitCursor);
  if (progress_ == nullptr) progress_ = new ProgressWindow(this, desktop_.WhileConverting);
  std::vector<convert::Outcome> ran = progress_->RunAll(std::move(runnable));
  setCursor(Qt::ArrowCursor);
  std::vector<convert::Outcome> outcomes(refused.size());
  for (std::size_t index = 0, next = 0; index < refused.size(); ++index) {
    if (refused[index]) {
      outcomes[index].Failure = refused[index];
    } else {
      outcomes[index] = std::move(ran[next++]);
    }
  }
  return outcomes;
}

void MainWindow::ConvertClicked() {
  if (Converting()) return;
  // The options as the lamps stand when Convert is clicked, before any dialog.
  const convert::BasicOptions lamps = LampOptions();
  const std::string input = SelectInputFile();
  if (input.empty()) return;
  // The MIDI file is offered beside the log, named after it, as the command line names it.
  SaveAndConvert(input, lamps, convert::OutputPathFor(input, ""));
}

void MainWindow::ConvertLog(const std::string& input) {
  if (Converting()) return;
  // A log given without the open dialog suggests its MIDI file beside it.
  SaveAndConvert(input, LampOptions(), convert::OutputPathFor(input, ""));
}

// An empty list does nothing. A single path here is asked for its output name, while a single
// dropped file goes to ConvertLogsBeside and is not.
void MainWindow::OpenFiles(const QStringList& paths) {
  if (paths.size() == 1) {
    ConvertLog(paths.front().toStdString());
  } else if (paths.size() > 1) {
    std::vector<std::string> inputs;
    for (const QString& path : paths) inputs.push_back(path.toStdString());
    ConvertLogsBeside(inputs);
  }
}

void MainWindow::ConvertLogsBeside(const std::vector<std::string>& inputs) {
  if (Converting() || inputs.empty()) return;
  const convert::BasicOptions lamps = LampOptions();
  std::vector<std::string> failures;
  std::vector<convert::Request> requests;
  std::set<std::string> claimed;
  std::vector<std::pair<std::string, std::string>> converted;  // the input and output of each request
  bool replaceAll = false, keepAll = false;
  for (const std::string& input : inputs) {
    const std::string output = convert::OutputPathFor(input, "");
    // A log that cannot be read asks nothing, and the others go on.
    if (const std::optional<convert::Error> unreadable = convert::InputUnreadable(input)) {
      failures.push_back(unreadable->Message);
      continue;
    }
    if (convert::SameFile(input, output)) {
      failures.push_back("'" + input + "': its MIDI file would replace the file itself");
      continue;
    }
    // Two logs of one name would write one file; the second would replace the first.
    if (!claimed.insert(convert::PlaceOf(output).Path).second) {
      failures.push_back("'" + input + "': '" + output + "' is already written from another log of this drop");
      continue;
    }
    auto policy = midi::ReplacePolicy::KeepExisting;
    std::error_code error;
    if (std::filesystem::exists(output, error)) {
      if (keepAll) continue;
      Answer answer = replaceAll ? Answer::Yes : Answer::No;
      if (!replaceAll && desktop_.AskForEach) {
        // Built by appending: GCC 12 at -O2 warns falsely on a literal plus a temporary string.
        std::string question = "'";
        question += std::filesystem::path(output).filename().string();
        question += "' already exists.\nDo you want to replace it?";
        answer = desktop_.AskForEach(this, question, kProductName);
      }
      if (answer == Answer::YesToAll) replaceAll = true;
      if (answer == Answer::NoToAll) keepAll = true;
      if (answer == Answer::No || answer == Answer::NoToAll) continue;
      policy = midi::ReplacePolicy::ReplaceExisting;
    }
    std::string refusal;
    std::optional<convert::Request> request = RequestFor(input, convert::OutputFile{output, policy}, lamps, refusal);
    if (!request) {
      failures.push_back(refusal);
      continue;
    }
    requests.push_back(std::move(*request));
    converted.push_back({input, output});
  }
  std::vector<std::string> lines, warnings;
  const std::vector<convert::Outcome> outcomes = RunRequests(std::move(requests));
  for (std::size_t index = 0; index < outcomes.size(); ++index) {
    const convert::Outcome& outcome = outcomes[index];
    if (outcome.Failure) {
      failures.push_back(outcome.Failure->Message);
      continue;
    }
    lines.push_back(convert::ReportLine(converted[index].first, converted[index].second, outcome));
    warnings.insert(warnings.end(), outcome.Warnings.begin(), outcome.Warnings.end());
  }
  // What was made passes by in a note; what failed is told until it is read.
  if (!lines.empty()) ReportDrop(lines, warnings);
  if (!failures.empty() && desktop_.MessageBox) {
    desktop_.MessageBox(this,
                        std::to_string(failures.size()) + " of " + std::to_string(inputs.size()) +
                            (inputs.size() == 1 ? " file was" : " files were") + " not converted:" + Lines(failures),
                        kProductName);
  }
}

void MainWindow::ReportDrop(const std::vector<std::string>& lines, const std::vector<std::string>& warnings) {
  // A note stays small for a drop of hundreds: the first few, then how many more.
  constexpr std::size_t kShown = 8;
  QString text;
  for (std::size_t index = 0; index < std::min(lines.size(), kShown); ++index) {
    text += (text.isEmpty() ? "" : "\n") + QString::fromStdString(lines[index]);
  }
  if (lines.size() > kShown) text += QString("\n… and %1 more files converted").arg(lines.size() - kShown);
  for (std::size_t index = 0; index < std::min(warnings.size(), kShown); ++index) {
    text += "\nWarning: " + QString::fromStdString(AsSentence(warnings[index]));
  }
  if (warnings.size() > kShown) text += QString("\n… and %1 more warnings").arg(warnings.size() - kShown);
  ShowReport(text, !warnings.empty());
}

void MainWindow::dragEnterEvent(QDragEnterEvent* event) {
  // Qt delivers the drop only if the drag was accepted; during a conversion, or without local
  // files, it is left unaccepted.
  if (!Converting() && !LocalFiles(event->mimeData()).isEmpty()) event->acceptProposedAction();
}

void MainWindow::dropEvent(QDropEvent* event) {
  const QStringList files = LocalFiles(event->mimeData());
  // Tested again, as a conversion may have started since the drag entered.
  if (Converting() || files.isEmpty()) return;
  event->acceptProposedAction();
  // The drop completes first, so that the program the files came from is not kept waiting.
  std::vector<std::string> inputs;
  for (const QString& file : files) inputs.push_back(file.toStdString());
  // The paths are captured by copy because the event's data does not outlive this handler. With
  // this as context, the call is dropped if the window is gone by then.
  QTimer::singleShot(0, this, [this, inputs] { ConvertLogsBeside(inputs); });
}

void MainWindow::ReportOutcome(const convert::Outcome& outcome, const std::string& input, const std::string& output) {
  if (outcome.Failure) {
    if (desktop_.MessageBox) desktop_.MessageBox(this, "The conversion failed.\r\n" + AsSentence(outcome.Failure->Message), kProductName);
    return;
  }
  QString text = QString::fromStdString(convert::ReportLine(input, output, outcome));
  for (const std::string& warning : outcome.Warnings) text += "\nWarning: " + QString::fromStdString(AsSentence(warning));
  ShowReport(text, !outcome.Warnings.empty());
}

void MainWindow::ShowReport(const QString& text, bool warned) {
  constexpr int kShownMs = 8000;
  if (report_ == nullptr) {
    // A note of its own beside the window: the window's pictures stay as they are.
    report_ = new QLabel(this, Qt::ToolTip | Qt::FramelessWindowHint);
    report_->setObjectName("report");
    report_->setWordWrap(true);
    report_->setMargin(6);
    report_->setAttribute(Qt::WA_ShowWithoutActivating);
  }
  report_->setProperty("warned", warned);
  report_->setStyleSheet(warned ? "QLabel { background: #fff3c4; color: #5a4000; border: 1px solid #c9a227; }"
                                : "QLabel { background: #eef4ff; color: #102040; border: 1px solid #8aa4d6; }");
  report_->setText(text);
  report_->setFixedWidth(std::max(width(), 360));
  report_->adjustSize();
  report_->move(frameGeometry().left(), frameGeometry().bottom() + 4);
  report_->show();
  // Gone by itself, unless a later conversion's note has taken its place.
  const QString shown = text;
  QTimer::singleShot(kShownMs, report_, [this, shown] {
    if (report_->text() == shown) report_->hide();
  });
}

}  // namespace velmora::ui
