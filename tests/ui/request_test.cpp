/*
 * Drives the main window with real clicks, drops and menu triggers while every dialog, message,
 * question and settings panel is answered by the fixture. `SetUp` hands the window a set of
 * callbacks that take answers from queues and record what they were asked; tests fill the queues
 * and hooks first, then click or drop. Logs and MIDI files live in a temporary folder, and many
 * tests compare the window's output byte for byte with a file written by calling the converter
 * directly. `Restart` builds a second window on the same callbacks to test what is remembered.
 */
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QMenu>
#include <QPushButton>
#include <QLabel>
#include <QMimeData>
#include <QSettings>
#include <QTest>
#include <QUrl>
#include <QWindow>
#include <sys/stat.h>

#include <cstring>
#include <filesystem>
#include <memory>

#include "convert/convert.h"
#include "convert/option_table.h"
#include "tests/drum_song.h"
#include "tests/midi_reader.h"
#include "tests/test_support.h"
#include "tests/vgm_builder.h"
#include "tools/demo_song.h"
#include "ui/file_dialog.h"
#include "ui/progress_window.h"
#include "ui/main_window.h"
#include "ui/picture_control.h"
#include "ui/sequencer_panel.h"
#include "ui/desktop_services.h"

namespace {

using namespace velmora::test;
using velmora::ui::FileDialog;
using velmora::ui::MainWindow;

// What a dialog was set up with when the window ran it.
struct DialogCall {
  // The callback in `SetUp` fills this struct by position, so a field added or moved here has to
  // be added or moved there too.
  QString title;
  QStringList filters;
  QString defaultSuffix;
  QFileDialog::AcceptMode acceptMode;
  QFileDialog::FileMode fileMode;
  bool asksBeforeCreating, nonNative, modal, ownedByTheWindow;
};

// The main window with both dialogs replaced: each answers with the next
// path of its list, or cancels when the list is used up.
class Request : public ::testing::Test {
 protected:
  // The callbacks have to be in place before the window is built, because they are moved into it.
  // They capture the fixture by `this`, so a test can change a queue or a hook at any time and the
  // next call sees it.
  void SetUp() override {
    dir_ = TempDir("request");
    velmora::ui::DesktopServices platform;
    // Gets the real dialog object, fully set up by the window, but runs no event loop on it: the
    // answer is returned at once in place of a user's choice.
    platform.RunFileDialog = [this](FileDialog& dialog) -> std::optional<QString> {
      // Both branches are lvalues of one type, so the names bind to the fixture's own lists, and
      // what is popped or pushed here lasts after the call.
      auto& [answers, calls] = dialog.acceptMode() == QFileDialog::AcceptOpen ? open_ : save_;
      // Recorded before the hook runs, so it shows the window's own setup and not what a test
      // changed in the dialog. It also counts dialogs that are then cancelled.
      calls.push_back({dialog.windowTitle(), dialog.nameFilters(), dialog.defaultSuffix(), dialog.acceptMode(),
                       dialog.fileMode(), dialog.AsksBeforeCreating(),
                       dialog.testOption(QFileDialog::DontUseNativeDialog), dialog.windowModality() != Qt::NonModal,
                       dialog.parentWidget() == window_.get()});
      // Runs before the answer is looked up, so a test can inspect or alter a dialog that is about
      // to be cancelled, without queueing a path.
      if (onDialog_) onDialog_();
      if (answers.empty()) return std::nullopt;
      const std::string path = answers.front();
      answers.erase(answers.begin());
      return QString::fromStdString(path);
    };
    // Keeps the text alone. Nothing waits to be dismissed, so the window goes on immediately.
    platform.MessageBox = [this](QWidget*, const std::string& text, const std::string&) { messages_.push_back(text); };
    // With no answer queued the reply is No, so an unexpected question leaves the existing file in
    // place and still shows up in `questions_`.
    platform.AskForEach = [this](QWidget*, const std::string& text, const std::string&) {
      questions_.push_back(text);
      if (answers_.empty()) return velmora::ui::Answer::No;
      const velmora::ui::Answer answer = answers_.front();
      answers_.erase(answers_.begin());
      return answer;
    };
    // Called in the middle of a conversion, the one time the busy pointer and the progress window
    // can be observed. `runs_` counts these calls, not files: two files opened together give one.
    platform.WhileConverting = [this] {
      ++runs_;
      auto* progress = window_->Progress();
      // Joined with the earlier result, so a single run without the busy pointer leaves this false
      // for the rest of the test. `progressShown_` below is overwritten instead and tells of the
      // latest run.
      busyDuringRun_ = busyDuringRun_ && window_->cursor().shape() == Qt::WaitCursor;
      progressShown_ = progress != nullptr && progress->isVisible() && progress->isModal() && progress->Running();
      // Comes after the measurements, so a hook that sends keys to the progress window cannot
      // change what was measured.
      if (whileConverting_) whileConverting_();
    };
    // The returned value says whether the settings are taken over; without a hook the panel counts
    // as cancelled.
    platform.RunSettingsPanel = [this](velmora::ui::SequencerPanel& panel) {
      ++panelsShown_;
      return onPanel_ ? onPanel_(panel) : false;
    };
    platform.ChooseFolder = [this](QWidget*, const QString&, const QString&) { return chosenFolder_; };
    // Copied before the original is moved into the window, because `Restart` needs the same
    // callbacks for the next one.
    platform_ = platform;
    window_ = std::make_unique<MainWindow>(std::move(platform));
    window_->show();
    // Clicks go to the native window, so it has to be on the screen before a test sends one.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window_.get()));
  }
  // The window started again, keeping what it remembers in `settings`.
  void Restart(const std::string& settings) {
    // The old window is destroyed before the new one is built, so the two do not use the settings
    // file side by side.
    window_.reset();
    velmora::ui::DesktopServices platform = platform_;
    // The path is captured by value: the window may open its settings after this function has
    // returned and its parameter is gone.
    platform.OpenSettings = [settings] { return std::make_unique<QSettings>(QString::fromStdString(settings), QSettings::IniFormat); };
    window_ = std::make_unique<MainWindow>(std::move(platform));
    window_->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window_.get()));
  }
  velmora::ui::DesktopServices platform_;
  void TearDown() override {
    // Members are destroyed in reverse order, so `window_` would outlive the queues and hooks
    // declared after it. Destroying it here keeps them alive for any callback that fires while the
    // window closes.
    window_.reset();
  }

  // Sent to the native window rather than to a widget, so Qt itself finds what lies under the
  // point. The coordinates count from the window's top left corner, and moving a control means
  // changing them in the tests.
  void ClickAt(int x, int y) { QTest::mouseClick(window_->windowHandle(), Qt::LeftButton, {}, QPoint(x, y)); }
  // Tests read the results as soon as this returns, so the dialogs and the conversion have to
  // finish within the click.
  void ClickConvert() { ClickAt(220, 124); }

  // Drops the files on the window the way a file manager does, and waits
  // until the conversions they start have ended.
  void Drop(const std::vector<std::string>& paths) {
    // The events only borrow this object. It has to outlive both of them and is deleted by hand
    // afterwards.
    auto* data = new QMimeData;
    QList<QUrl> urls;
    for (const std::string& path : paths) urls.push_back(QUrl::fromLocalFile(QString::fromStdString(path)));
    data->setUrls(urls);
    const QPoint at(150, 70);
    QDragEnterEvent enter(at, Qt::CopyAction, data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(window_.get(), &enter);
    // A drag that is refused on entering never leads to a drop on a real desktop, so the drop is
    // sent only when this is true.
    dropAccepted_ = enter.isAccepted();
    QDropEvent drop(QPointF(at), Qt::CopyAction, data, Qt::LeftButton, Qt::NoModifier);
    if (dropAccepted_) QApplication::sendEvent(window_.get(), &drop);
    delete data;
    // Read after the drop has been delivered, so the wait below looks for a run that starts later,
    // from the event loop. If none starts within two seconds the helper simply goes on, and the
    // test's own checks decide.
    const int before = runs_;
    (void)QTest::qWaitFor([&] { return runs_ > before; }, 2000);
    (void)QTest::qWaitFor([&] { return !window_->Progress() || !window_->Progress()->isVisible(); }, 5000);
    // Lets work queued behind the hiding of the progress window, such as a message, finish before
    // the test looks at it.
    QTest::qWait(20);
  }

  // One dialog's script and its record: `answers` shrinks from the front with each call, while
  // `calls` only grows, so `calls[0]` stays the first dialog shown.
  struct Dialog {
    std::vector<std::string> answers;
    std::vector<DialogCall> calls;
  };
  std::unique_ptr<MainWindow> window_;
  std::string dir_;
  Dialog open_, save_;
  std::vector<std::string> messages_;
  std::vector<std::string> questions_;
  std::vector<velmora::ui::Answer> answers_;
  // The save dialog while it is up, or none.
  FileDialog* SaveDialog() const {
    // Works because the window is the dialog's parent. The result is also null while the open
    // dialog is up, which lets a hook that runs for both dialogs ignore that one.
    auto* dialog = window_->findChild<FileDialog*>();
    return dialog != nullptr && dialog->acceptMode() == QFileDialog::AcceptSave ? dialog : nullptr;
  }
  // The file for sequencers picked from the dialog's list of types, as the user picks it.
  static void PickSequencerType(FileDialog& dialog) {
    dialog.selectNameFilter(velmora::ui::SequencerFileType());
    // Qt sends this signal for a pick made by the user, not for `selectNameFilter`, so it is sent
    // by hand. Hooks that call `selectNameFilter` alone change the type without it.
    emit dialog.filterSelected(velmora::ui::SequencerFileType());
  }
  // Empty hooks are skipped. Most hooks capture locals of the test body by reference, so they may
  // run only while that body does.
  std::function<void()> onDialog_, whileConverting_;
  std::function<bool(velmora::ui::SequencerPanel&)> onPanel_;
  std::optional<QString> chosenFolder_;
  int panelsShown_ = 0;
  int runs_ = 0;
  // Starts true because each run is and-ed into it. It therefore stays true when nothing ran, and
  // means something only together with a check of `runs_`.
  bool busyDuringRun_ = true;
  bool progressShown_ = false;
  bool dropAccepted_ = false;

 private:
};

// Only the open dialog has an answer. The save dialog is therefore recorded and then cancelled,
// which checks both setups without converting anything.
TEST_F(Request, SetsUpBothDialogsAsTheProgramDefinesThem) {
  WriteFile(dir_ + "/song.gym", velmora::MakeDemoSong());
  open_.answers = {dir_ + "/song.gym"};
  ClickConvert();
  ASSERT_EQ(open_.calls.size(), 1u);
  ASSERT_EQ(save_.calls.size(), 1u);
  const DialogCall& open = open_.calls[0];
  EXPECT_EQ(open.title, "select a .gym file to convert");
  // Each filter names its pattern twice. Qt takes the last parentheses as the pattern, and what
  // stands before them, parentheses included, is the description.
  EXPECT_EQ(open.filters, (QStringList{"genecyst ym2612 log files (*.gym) (*.gym*)",
                                       "VGM files (*.vgm *.vgz) (*.vgm *.vgz)", "All files (*) (*)"}));
  EXPECT_EQ(open.defaultSuffix, "gym");
  EXPECT_EQ(open.acceptMode, QFileDialog::AcceptOpen);
  EXPECT_EQ(open.fileMode, QFileDialog::ExistingFile);
  EXPECT_FALSE(open.asksBeforeCreating);
  EXPECT_TRUE(open.nonNative && open.modal && open.ownedByTheWindow);
  const DialogCall& save = save_.calls[0];
  // The blank at the end of the title belongs to the expected text.
  EXPECT_EQ(save.title, "select or create a .mid output file ");
  EXPECT_EQ(save.filters,
            (QStringList{"standard midi files (*.mid) (*.mid*)", "MIDI file for sequencers (*.mid) (*.mid*)"}));
  EXPECT_EQ(save.defaultSuffix, "mid");
  EXPECT_EQ(save.acceptMode, QFileDialog::AcceptSave);
  EXPECT_EQ(save.fileMode, QFileDialog::AnyFile);
  // It asks only before replacing a file, and proposes the log's own name beside it.
  EXPECT_FALSE(save.asksBeforeCreating);
  EXPECT_TRUE(save.nonNative && save.modal && save.ownedByTheWindow);
}

TEST_F(Request, TheSaveDialogProposesTheLogsNameBesideIt) {
  ::mkdir((dir_ + "/songs").c_str(), 0755);
  // This has to be a log that can be read, since an unreadable one is reported before the save
  // dialog comes up. The blank in the name checks that only the extension is replaced.
  WriteFile(dir_ + "/songs/Boss Theme.vgm", velmora::test::Vgm().Psg(0x9F).Build());
  QString suggested;
  onDialog_ = [&] {
    auto* dialog = window_->findChild<FileDialog*>();
    // `value(0)` gives an empty string when nothing is selected, so a missing proposal fails the
    // comparison below instead of reading past the end of the list.
    if (dialog != nullptr && dialog->acceptMode() == QFileDialog::AcceptSave) suggested = dialog->selectedFiles().value(0);
  };
  open_.answers = {dir_ + "/songs/Boss Theme.vgm"};
  ClickConvert();
  ASSERT_EQ(save_.calls.size(), 1u);
  EXPECT_EQ(suggested.toStdString(), dir_ + "/songs/Boss Theme.mid");
}

// The lamps, the type of file saved last and the folder logs come from are
// kept between runs, where the desktop keeps settings.
TEST_F(Request, TheLampsTheSaveTypeAndTheFolderSurviveARestart) {
  const std::string settings = dir_ + "/velmora.ini";
  Restart(settings);
  // The settings file does not exist yet, so the first window has to start from the defaults.
  EXPECT_TRUE(window_->LampOptions() == velmora::convert::BasicOptions::Defaults());
  ClickAt(17, 40);  // stereo sound off
  ClickAt(17, 88);  // volume levels on
  ::mkdir((dir_ + "/logs").c_str(), 0755);
  WriteFile(dir_ + "/logs/song.gym", velmora::MakeDemoSong());
  // The type is selected while the dialog is up, just before the path is returned, so the window
  // finds it when it reads the dialog afterwards.
  onDialog_ = [&] {
    auto* dialog = window_->findChild<FileDialog*>();
    if (dialog != nullptr && dialog->acceptMode() == QFileDialog::AcceptSave) dialog->selectNameFilter(velmora::ui::SequencerFileType());
  };
  open_.answers = {dir_ + "/logs/song.gym"};
  save_.answers = {dir_ + "/logs/song.mid"};
  ClickConvert();
  const velmora::convert::BasicOptions clicked = window_->LampOptions();
  EXPECT_FALSE(clicked.StereoSound);
  EXPECT_TRUE(clicked.VolumeLevels);

  // From here on nothing is clicked or picked by the test: the lamps, the folder and the file type
  // seen below can come only from the settings file.
  Restart(settings);
  EXPECT_TRUE(window_->LampOptions() == clicked);
  QString folder;
  bool sequencerOffered = false;
  onDialog_ = [&] {
    auto* dialog = window_->findChild<FileDialog*>();
    if (dialog == nullptr) return;
    if (dialog->acceptMode() == QFileDialog::AcceptOpen) folder = dialog->directory().absolutePath();
    if (dialog->acceptMode() == QFileDialog::AcceptSave) sequencerOffered = dialog->selectedNameFilter().startsWith("MIDI file for sequencers");
  };
  open_.answers = {dir_ + "/logs/song.gym"};
  save_.answers = {dir_ + "/logs/again.mid"};
  ClickConvert();
  // The expected folder is resolved through any links in the temporary path, so the dialog has to
  // report it by its real path.
  EXPECT_EQ(folder.toStdString(), std::filesystem::canonical(dir_ + "/logs").string());
  EXPECT_TRUE(sequencerOffered);
}

TEST_F(Request, CancellingEitherDialogEndsTheRequestSilently) {
  WriteFile(dir_ + "/song.gym", velmora::MakeDemoSong());
  // With both lists empty, the first click is cancelled at the open dialog and never reaches the
  // save dialog. The second one below gets a log and is cancelled at the save dialog.
  ClickConvert();
  EXPECT_EQ(open_.calls.size(), 1u);
  EXPECT_TRUE(save_.calls.empty());
  open_.answers = {dir_ + "/song.gym"};
  ClickConvert();
  EXPECT_EQ(save_.calls.size(), 1u);
  // Still null after two requests: the progress window is not made until a conversion really
  // starts.
  EXPECT_EQ(window_->Progress(), nullptr);
  EXPECT_EQ(runs_, 0);
  EXPECT_TRUE(messages_.empty());
}

TEST_F(Request, RunsTheConversionBehindTheModalProgressWindowWithTheBusyPointer) {
  WriteFile(dir_ + "/song.gym", velmora::MakeDemoSong());
  open_.answers = {"  " + dir_ + "/song.gym "};  // the window trims the blanks a dialog may leave
  save_.answers = {" " + dir_ + "/song.mid "};
  ClickConvert();
  EXPECT_EQ(runs_, 1);
  EXPECT_TRUE(busyDuringRun_);
  EXPECT_TRUE(progressShown_);
  EXPECT_EQ(window_->cursor().shape(), Qt::ArrowCursor);
  // The progress window is hidden after a run, not destroyed, so it can still be asked how many
  // runs it has performed.
  ASSERT_NE(window_->Progress(), nullptr);
  EXPECT_FALSE(window_->Progress()->isVisible());
  EXPECT_FALSE(window_->Progress()->Running());
  EXPECT_EQ(window_->Progress()->RunsPerformed(), 1);
  EXPECT_TRUE(messages_.empty());
  // The reference is written by calling the converter directly with default options. The
  // comparison relies on the same log and options giving the same bytes each time.
  ASSERT_TRUE(ConvertFile(dir_ + "/song.gym", dir_ + "/expected.mid").Succeeded);
  EXPECT_EQ(ReadFile(dir_ + "/song.mid"), ReadFile(dir_ + "/expected.mid"));
}

TEST_F(Request, TakesTheOptionsAsTheLampsStoodWhenConvertWasClicked) {
  WriteFile(dir_ + "/song.gym", velmora::MakeDemoSong());
  open_.answers = {dir_ + "/song.gym"};
  save_.answers = {dir_ + "/song.mid"};
  ClickAt(17, 40);   // stereo sound off
  ClickAt(17, 88);   // volume levels on
  // Switched on first and then overruled by the next click. With pitch bend off the result is
  // `PitchFollow::Off`, whatever the old pitch bend lamp says.
  ClickAt(159, 64);  // old pitch bend on
  ClickAt(159, 40);  // pitch bend off: old pitch bend no longer counts
  const auto clicked = window_->LampOptions();
  // A lamp that changed while the dialogs were up does not count for this run.
  onDialog_ = [this] { ClickAt(159, 40); };
  ClickConvert();
  const Options expected = Options::FromBasic(clicked);
  // Spelled out in full, so that the test does not depend on `FromBasic` alone to say what the
  // four clicks mean.
  EXPECT_EQ(expected, (Options{.Stereo = velmora::convert::StereoSound::Off,
                               .VolumeLevels = true,
                               .Pitch = velmora::convert::PitchFollow::Off}));
  ASSERT_TRUE(ConvertFile(dir_ + "/song.gym", dir_ + "/expected.mid", expected).Succeeded);
  EXPECT_EQ(ReadFile(dir_ + "/song.mid"), ReadFile(dir_ + "/expected.mid"));
}

TEST_F(Request, TwoRequestsRunTwiceWithTheirOwnOptions) {
  WriteFile(dir_ + "/song.gym", velmora::MakeDemoSong());
  open_.answers = {dir_ + "/song.gym", dir_ + "/song.gym"};
  save_.answers = {dir_ + "/first.mid", dir_ + "/second.mid"};
  ClickConvert();
  ClickAt(159, 40);  // pitch bend off
  ClickConvert();
  EXPECT_EQ(window_->Progress()->RunsPerformed(), 2);
  EXPECT_EQ(runs_, 2);
  ASSERT_TRUE(
      ConvertFile(dir_ + "/song.gym", dir_ + "/expected.mid", {.Pitch = velmora::convert::PitchFollow::Off}).Succeeded);
  EXPECT_EQ(ReadFile(dir_ + "/second.mid"), ReadFile(dir_ + "/expected.mid"));
  // Shows that the pitch option changes this song at all. Without it, the match above could also
  // come from a second run that ignored the lamp.
  EXPECT_NE(ReadFile(dir_ + "/first.mid"), ReadFile(dir_ + "/second.mid"));
}

TEST_F(Request, EscapeCannotDismissTheProgressWindowWhileTheConversionRuns) {
  WriteFile(dir_ + "/song.gym", velmora::MakeDemoSong());
  open_.answers = {dir_ + "/song.gym"};
  save_.answers = {dir_ + "/song.mid"};
  bool stillShown = false;
  // The keys have to be sent from inside the run, and the result kept in a local, because the
  // window is hidden again by the time the click returns.
  whileConverting_ = [&] {
    auto* progress = window_->Progress();
    QTest::keyClick(progress, Qt::Key_Escape);
    QTest::keyClick(progress, Qt::Key_Escape);
    stillShown = progress->isVisible() && progress->Running();
  };
  ClickConvert();
  EXPECT_TRUE(stillShown);
  EXPECT_FALSE(window_->Progress()->isVisible());
  EXPECT_TRUE(FileExists(dir_ + "/song.mid"));
  EXPECT_TRUE(messages_.empty());
}

TEST_F(Request, AFailedRunHidesTheProgressWindowAndSaysWhy) {
  WriteFile(dir_ + "/song.gym", velmora::MakeDemoSong());
  // A folder in the place of the output file makes writing fail for every user, even one whom file
  // permissions would not stop.
  std::filesystem::create_directory(dir_ + "/folder.mid");
  open_.answers = {dir_ + "/song.gym"};
  save_.answers = {dir_ + "/folder.mid"};
  ClickConvert();
  ASSERT_NE(window_->Progress(), nullptr);
  EXPECT_FALSE(window_->Progress()->isVisible());
  EXPECT_EQ(window_->cursor().shape(), Qt::ArrowCursor);
  ASSERT_EQ(messages_.size(), 1u);
  EXPECT_EQ(messages_[0], "The conversion failed.\r\nCannot write '" + dir_ + "/folder.mid': it is a directory.");
  EXPECT_TRUE(std::filesystem::is_directory(dir_ + "/folder.mid"));
}

TEST_F(Request, ACutLogIsWrittenAndItsWarningShown) {
  // Five bytes: `01 28 00` is a whole command with its two operands, while `02 28` lacks its
  // second operand. That leaves the 2 ignored bytes named in the warning.
  WriteFile(dir_ + "/cut.gym", {0x01, 0x28, 0x00, 0x02, 0x28});
  open_.answers = {dir_ + "/cut.gym"};
  save_.answers = {dir_ + "/cut.mid"};
  ClickConvert();
  EXPECT_TRUE(FileExists(dir_ + "/cut.mid"));
  // Told in the note that passes by itself, as a warning: nothing to dismiss.
  EXPECT_TRUE(messages_.empty());
  const auto* report = window_->findChild<QLabel*>("report");
  ASSERT_NE(report, nullptr);
  EXPECT_TRUE(report->isVisible());
  // A property that was never set reads as false here, so this passes only if the window marked
  // the note as a warning.
  EXPECT_TRUE(report->property("warned").toBool());
  EXPECT_EQ(report->text().toStdString(), "converted '" + dir_ + "/cut.gym' -> '" + dir_ + "/cut.mid'\nWarning: In '" +
                                              dir_ + "/cut.gym', the log ends inside a command; the last 2 bytes were ignored.");
}

// What a conversion made, as the command line reports it: shown when it
// ends, and gone by itself.
TEST_F(Request, TheReportOfAConversionShowsAndGoesByItself) {
  const std::string rip = std::string(VELMORA_CORPUS_DIR) + "/sonic1_green_hill_zone.vgm";
  if (!FileExists(rip)) GTEST_SKIP() << "no corpus";
  // Works on a copy, so that nothing is written beside the log in the corpus.
  std::filesystem::copy_file(rip, dir_ + "/ghz.vgm");
  open_.answers = {dir_ + "/ghz.vgm"};
  save_.answers = {dir_ + "/ghz.mid"};
  // The file for sequencers: its report has the tempo and the loop.
  onDialog_ = [&] {
    auto* dialog = window_->findChild<FileDialog*>();
    if (dialog != nullptr && dialog->acceptMode() == QFileDialog::AcceptSave) dialog->selectNameFilter(velmora::ui::SequencerFileType());
  };
  ClickConvert();
  EXPECT_TRUE(messages_.empty());
  const auto* report = window_->findChild<QLabel*>("report");
  ASSERT_NE(report, nullptr);
  EXPECT_TRUE(report->isVisible());
  EXPECT_FALSE(report->property("warned").toBool());
  const std::string text = report->text().toStdString();
  EXPECT_NE(text.find("\"Green Hill Zone\" from \"Sonic the Hedgehog\""), std::string::npos) << text;
  EXPECT_NE(text.find("; tempo "), std::string::npos) << text;
  EXPECT_NE(text.find("; loop "), std::string::npos) << text;
  // Twelve seconds is the limit, not the delay: the wait ends as soon as the note is hidden, and
  // fails if it stays.
  EXPECT_TRUE(QTest::qWaitFor([&] { return !report->isVisible(); }, 12000));
}

TEST_F(Request, AFileThatIsNoLogWritesNothingAndSaysSo) {
  WriteFile(dir_ + "/notes.txt", AsBytes("shopping list\n"));
  open_.answers = {dir_ + "/notes.txt"};
  save_.answers = {dir_ + "/notes.mid"};
  ClickConvert();
  EXPECT_FALSE(FileExists(dir_ + "/notes.mid"));
  ASSERT_EQ(messages_.size(), 1u);
  EXPECT_EQ(messages_[0], "The conversion failed.\r\n'" + dir_ + "/notes.txt' is not a GYM or VGM log.");
}

TEST_F(Request, AVgmFileChosenInTheDialogConvertsLikeTheCommandLineWouldConvertIt) {
  Bytes vgm(0x40, 0);
  std::memcpy(vgm.data(), "Vgm ", 4);
  vgm[0x08] = 0x01;  // version 1.01: the FM clock at 0x10
  vgm[0x0C] = vgm[0x10] = 0x01;
  // In order: two writes set the pitch (`A4`, then `A0`), `28 F0` keys the note on, two `62`
  // commands wait a frame each, `28 00` keys it off and `66` ends the log. The high part of the
  // pitch comes first because the chip takes it over with the write of the low part.
  vgm = Concat({vgm, {0x52, 0xA4, 0x22, 0x52, 0xA0, 0x84, 0x52, 0x28, 0xF0, 0x62, 0x62, 0x52, 0x28, 0x00, 0x66}});
  WriteFile(dir_ + "/tune.vgm", vgm);
  open_.answers = {dir_ + "/tune.vgm"};
  save_.answers = {dir_ + "/tune.mid"};
  ClickConvert();
  EXPECT_TRUE(messages_.empty());
  ASSERT_TRUE(ConvertFile(dir_ + "/tune.vgm", dir_ + "/expected.mid").Succeeded);
  EXPECT_EQ(ReadFile(dir_ + "/tune.mid"), ReadFile(dir_ + "/expected.mid"));
  // Centring bend, note on, the note off two frames later, the end of track.
  EXPECT_EQ(ReadFile(dir_ + "/tune.mid").size(), 22u + 212u + 4u + 4u + 4u + 4u);
}

TEST_F(Request, TheProgressWindowIsASmallBorderlessPanelCentredOnTheMainWindow) {
  WriteFile(dir_ + "/song.gym", {0x00});
  open_.answers = {dir_ + "/song.gym"};
  save_.answers = {dir_ + "/song.mid"};
  // Moved to a place of its own, so that a panel centred on the screen is not easily taken for one
  // centred on the window.
  window_->move(200, 150);
  QRect seen;
  // Measured while the panel is up, since it is hidden again when the click returns.
  whileConverting_ = [&] { seen = window_->Progress()->frameGeometry(); };
  ClickConvert();
  auto* progress = window_->Progress();
  ASSERT_NE(progress, nullptr);
  EXPECT_EQ(progress->size(), QSize(163, 63));
  EXPECT_TRUE(progress->windowFlags() & Qt::FramelessWindowHint);
  EXPECT_EQ(progress->parentWidget(), window_.get());
  EXPECT_EQ(seen.center(), window_->frameGeometry().center());
  auto* picture = progress->findChild<velmora::ui::PictureControl*>("picture");
  ASSERT_NE(picture, nullptr);
  // One pixel wider and taller than the 163 by 63 panel, which therefore cuts off the picture's
  // last column and row.
  EXPECT_EQ(picture->geometry(), QRect(0, 0, 164, 64));
}

TEST_F(Request, AFileTheProgramIsGivenSkipsTheOpenDialogAndAsksWhereTheMidiFileGoes) {
  WriteFile(dir_ + "/song.gym", velmora::MakeDemoSong());
  QString suggested;
  // Needs no check of the dialog's mode: the open dialog is skipped here, so the only one that can
  // run the hook is the save dialog.
  onDialog_ = [&] {
    if (auto* dialog = window_->findChild<FileDialog*>()) suggested = dialog->selectedFiles().value(0);
  };
  save_.answers = {dir_ + "/elsewhere.mid"};
  window_->OpenFiles({QString::fromStdString(dir_ + "/song.gym")});
  EXPECT_TRUE(open_.calls.empty());
  ASSERT_EQ(save_.calls.size(), 1u);
  EXPECT_EQ(suggested.toStdString(), dir_ + "/song.mid");
  ASSERT_TRUE(ConvertFile(dir_ + "/song.gym", dir_ + "/expected.mid").Succeeded);
  EXPECT_EQ(ReadFile(dir_ + "/elsewhere.mid"), ReadFile(dir_ + "/expected.mid"));
  // The proposed name is no more than a proposal: with another path chosen, nothing may appear
  // beside the log.
  EXPECT_FALSE(FileExists(dir_ + "/song.mid"));
  EXPECT_TRUE(messages_.empty());
}

TEST_F(Request, SeveralFilesTheProgramIsGivenAreConvertedBesideThemselves) {
  WriteFile(dir_ + "/one.gym", velmora::MakeDemoSong());
  WriteFile(dir_ + "/two.gym", velmora::MakeDemoSong());
  window_->OpenFiles({QString::fromStdString(dir_ + "/one.gym"), QString::fromStdString(dir_ + "/two.gym")});
  EXPECT_TRUE(open_.calls.empty());
  EXPECT_TRUE(save_.calls.empty());
  EXPECT_EQ(runs_, 1);  // one showing of the progress window for both
  EXPECT_TRUE(progressShown_);
  ASSERT_TRUE(ConvertFile(dir_ + "/one.gym", dir_ + "/expected.mid").Succeeded);
  EXPECT_EQ(ReadFile(dir_ + "/one.mid"), ReadFile(dir_ + "/expected.mid"));
  EXPECT_EQ(ReadFile(dir_ + "/two.mid"), ReadFile(dir_ + "/expected.mid"));
  EXPECT_TRUE(messages_.empty());
}

TEST_F(Request, DroppedFilesAreConvertedBesideThemselvesWithTheLampsOptions) {
  WriteFile(dir_ + "/a.gym", velmora::MakeDemoSong());
  WriteFile(dir_ + "/b.gym", velmora::MakeDemoSong());
  ClickAt(17, 40);  // stereo sound off
  Drop({dir_ + "/a.gym", dir_ + "/b.gym"});
  EXPECT_TRUE(dropAccepted_);
  EXPECT_TRUE(open_.calls.empty());
  EXPECT_TRUE(save_.calls.empty());
  EXPECT_TRUE(questions_.empty());
  ASSERT_FALSE(window_->LampOptions().StereoSound);
  ASSERT_TRUE(
      ConvertFile(dir_ + "/a.gym", dir_ + "/expected.mid", Options::FromBasic(window_->LampOptions())).Succeeded);
  ASSERT_TRUE(ConvertFile(dir_ + "/a.gym", dir_ + "/defaults.mid").Succeeded);
  // Proves that the stereo lamp makes a difference for this song, so the two matches below cannot
  // be met by a drop that used the defaults.
  EXPECT_NE(ReadFile(dir_ + "/expected.mid"), ReadFile(dir_ + "/defaults.mid"));
  EXPECT_EQ(ReadFile(dir_ + "/a.mid"), ReadFile(dir_ + "/expected.mid"));
  EXPECT_EQ(ReadFile(dir_ + "/b.mid"), ReadFile(dir_ + "/expected.mid"));
}

TEST_F(Request, ADropAsksBeforeReplacingEachFileWithAYesToAll) {
  for (const char* name : {"a", "b", "c", "d"}) {
    WriteFile(dir_ + "/" + name + ".gym", velmora::MakeDemoSong());
    // A single byte marks the old file: if it is still all there is, the file was kept, and any
    // other content means it was replaced.
    WriteFile(dir_ + "/" + name + ".mid", {1});
  }
  // No for a, Yes for b, Yes to all from c on: d is not asked about.
  answers_ = {velmora::ui::Answer::No, velmora::ui::Answer::Yes, velmora::ui::Answer::YesToAll};
  Drop({dir_ + "/a.gym", dir_ + "/b.gym", dir_ + "/c.gym", dir_ + "/d.gym"});
  // Four files, three questions: a is refused, b is accepted, and the answer for c also covers d.
  // A fourth question would have been answered No and would show in this count.
  ASSERT_EQ(questions_.size(), 3u);
  EXPECT_EQ(questions_[0], "'a.mid' already exists.\nDo you want to replace it?");
  EXPECT_EQ(ReadFile(dir_ + "/a.mid"), (Bytes{1}));
  for (const char* name : {"b", "c", "d"}) EXPECT_NE(ReadFile(dir_ + "/" + name + ".mid"), (Bytes{1})) << name;
  EXPECT_TRUE(messages_.empty());
}

TEST_F(Request, ADropWithNoToAllKeepsEveryExistingFile) {
  for (const char* name : {"a", "b"}) {
    WriteFile(dir_ + "/" + name + ".gym", velmora::MakeDemoSong());
    WriteFile(dir_ + "/" + name + ".mid", {1});
  }
  WriteFile(dir_ + "/new.gym", velmora::MakeDemoSong());
  answers_ = {velmora::ui::Answer::NoToAll};
  Drop({dir_ + "/a.gym", dir_ + "/b.gym", dir_ + "/new.gym"});
  // The count is what proves No to all: a second question would fall back to No and keep `b.mid`
  // just the same.
  EXPECT_EQ(questions_.size(), 1u);
  EXPECT_EQ(ReadFile(dir_ + "/a.mid"), (Bytes{1}));
  EXPECT_EQ(ReadFile(dir_ + "/b.mid"), (Bytes{1}));
  EXPECT_TRUE(FileExists(dir_ + "/new.mid"));
}

TEST_F(Request, ADropListsWhateverFailedInOneMessage) {
  WriteFile(dir_ + "/good.gym", velmora::MakeDemoSong());
  WriteFile(dir_ + "/notes.txt", AsBytes("not a log"));
  WriteFile(dir_ + "/song.gym", velmora::MakeDemoSong());
  WriteFile(dir_ + "/song.vgm", velmora::MakeDemoSong());
  // The order matters for the last two, which both lead to `song.mid`. The first of them takes the
  // name and `song.vgm` is turned down, so with the text file and the missing one, 3 of 5 fail.
  Drop({dir_ + "/good.gym", dir_ + "/notes.txt", dir_ + "/missing.gym", dir_ + "/song.gym", dir_ + "/song.vgm"});
  EXPECT_TRUE(FileExists(dir_ + "/good.mid"));
  EXPECT_FALSE(FileExists(dir_ + "/notes.mid"));
  ASSERT_TRUE(ConvertFile(dir_ + "/song.gym", dir_ + "/expected.mid").Succeeded);
  EXPECT_EQ(ReadFile(dir_ + "/song.mid"), ReadFile(dir_ + "/expected.mid"));
  ASSERT_EQ(messages_.size(), 1u);
  const std::string& text = messages_[0];
  // `rfind` with position 0 can match only at the very start, so this checks how the message
  // begins; the details that follow are looked for separately.
  EXPECT_EQ(text.rfind("3 of 5 files were not converted:", 0), 0u) << text;
  for (const std::string& part :
       {"'" + dir_ + "/notes.txt' is not a GYM or VGM log.", "Cannot read '" + dir_ + "/missing.gym'",
        "In '" + dir_ + "/song.vgm', '" + dir_ + "/song.mid' is already written"}) {
    EXPECT_NE(text.find(part), std::string::npos) << part << "\n" << text;
  }
}

TEST_F(Request, ALogThatCannotBeReadIsToldOfBeforeAnythingIsAsked) {
  window_->OpenFiles({QString::fromStdString(dir_ + "/nosuch.vgm")});
  EXPECT_TRUE(save_.calls.empty());
  ASSERT_EQ(messages_.size(), 1u);
  EXPECT_NE(messages_[0].find("Cannot read '" + dir_ + "/nosuch.vgm'"), std::string::npos) << messages_[0];
  // In a drop, it is not asked about, and the others go on.
  messages_.clear();
  // An existing output would normally bring up the question whether to replace it. It must not
  // here, because the log that belongs to it cannot be read.
  WriteFile(dir_ + "/nosuch.mid", {1});
  WriteFile(dir_ + "/empty.gym", {});
  WriteFile(dir_ + "/good.gym", velmora::MakeDemoSong());
  Drop({dir_ + "/nosuch.vgm", dir_ + "/empty.gym", dir_ + "/good.gym"});
  EXPECT_TRUE(questions_.empty());
  EXPECT_TRUE(FileExists(dir_ + "/good.mid"));
  EXPECT_FALSE(FileExists(dir_ + "/empty.mid"));
  ASSERT_EQ(messages_.size(), 1u);
  EXPECT_EQ(messages_[0].rfind("2 of 3 files were not converted:", 0), 0u) << messages_[0];
  EXPECT_NE(messages_[0].find("'" + dir_ + "/empty.gym' is empty."), std::string::npos) << messages_[0];
}

// The kind of file, as the save dialog's file type shows it when a dialog is run.
QString ChosenType(MainWindow& window) {
  // Gives an empty string when no dialog is up, so a caller sees a wrong type instead of a crash.
  auto* dialog = window.findChild<FileDialog*>();
  return dialog != nullptr ? dialog->selectedNameFilter() : QString();
}

TEST_F(Request, TheFileForSequencersMarksTheLoop) {
  WriteFile(dir_ + "/looping.gym", LoopingSong());
  onDialog_ = [&] {
    auto* dialog = window_->findChild<FileDialog*>();
    if (dialog != nullptr && dialog->acceptMode() == QFileDialog::AcceptSave) {
      dialog->selectNameFilter(velmora::ui::SequencerFileType());
    }
  };
  open_.answers = {dir_ + "/looping.gym"};
  save_.answers = {dir_ + "/looping.mid"};
  ClickConvert();
  const ReadMidi midi = ReadMidiBytes(ReadFile(dir_ + "/looping.mid"));
  ASSERT_EQ(midi.Error, "");
  std::vector<std::string> markers;
  for (const ReadEvent& event : midi.Tracks.front().Events) {
    // `FF 06` is a MIDI marker. The third byte is the length of its text, so the text starts at
    // offset 3: "loopStart" makes a message of 3 + 9 = 12 bytes. The size check passes over
    // markers without text.
    if (event.Message.size() > 3 && event.Message[0] == 0xFF && event.Message[1] == 0x06) {
      markers.emplace_back(event.Message.begin() + 3, event.Message.end());
    }
  }
  EXPECT_EQ(markers, (std::vector<std::string>{"loopStart", "loopEnd"}));
}

TEST_F(Request, TheFileForSequencersHasItsTracksTempoAndDrums) {
  // Four hits from two drums; the count of drum notes at the end has to come to the same number.
  const Bytes song = DrumSong({Kick(), Snare()}, {{0, 10}, {1, 40}, {0, 70}, {1, 100}}, 240).Gym();
  WriteFile(dir_ + "/drums.gym", song);
  WriteFile(dir_ + "/again.gym", song);
  WriteFile(dir_ + "/dropped.gym", song);
  QStringList typesSeen;
  onDialog_ = [&] {
    auto* dialog = SaveDialog();
    if (dialog == nullptr) return;
    // Noted before the hook selects a type, so it shows what the window offered by itself.
    typesSeen.push_back(ChosenType(*window_));
    // Picked in the file-type list the first time.
    dialog->selectNameFilter(velmora::ui::SequencerFileType());
  };
  open_.answers = {dir_ + "/drums.gym", dir_ + "/again.gym"};
  save_.answers = {dir_ + "/drums.mid", dir_ + "/again.mid"};
  ClickConvert();
  ClickConvert();
  // The second dialog offers the kind chosen in the first.
  ASSERT_EQ(typesSeen.size(), 2);
  // The dialog reports the selected filter without its last parentheses, so this text is shorter
  // than the one in the list the window sets.
  EXPECT_EQ(typesSeen[0], "standard midi files (*.mid)");
  EXPECT_EQ(typesSeen[1], "MIDI file for sequencers (*.mid)");
  // A drop shows no save dialog, so the kind of file can come only from the one chosen before.
  Drop({dir_ + "/dropped.gym"});
  // The text after `<<` is evaluated only when the check fails, that is when there is a message,
  // so `front()` is not called on an empty list.
  EXPECT_TRUE(messages_.empty()) << messages_.front();
  for (const char* name : {"drums", "again", "dropped"}) {
    const ReadMidi midi = ReadMidiBytes(ReadFile(dir_ + "/" + name + ".mid"));
    ASSERT_EQ(midi.Error, "") << name;
    EXPECT_EQ(midi.Format, 1) << name;
    EXPECT_EQ(midi.Division, 960) << name;
    ASSERT_GE(midi.Tracks.size(), 3u) << name;
    bool tempo = false;
    for (const ReadEvent& event : midi.Tracks[0].Events) tempo = tempo || (event.Message.size() > 1 && event.Message[0] == 0xFF && event.Message[1] == 0x51);
    EXPECT_TRUE(tempo) << name;
    std::size_t hits = 0;
    for (const ReadTrack& track : midi.Tracks) {
      // `99` is a note on for channel 10, the drum channel. One with velocity 0 means note off and
      // is not counted. The third byte is read only once the first has matched, as other events
      // may be shorter.
      for (const ReadEvent& event : track.Events) hits += event.Message[0] == 0x99 && event.Message[2] > 0;
    }
    EXPECT_EQ(hits, 4u) << name;
  }
}

// Picking the type in the save dialog shows its settings; the folders chosen
// there take the voices, and a folder left unnamed is the MIDI file's own.
TEST_F(Request, TheFileForSequencersTakesItsSettingsAndWritesTheExportsWhereTheyName) {
  const std::string settings = dir_ + "/velmora.ini";
  Restart(settings);
  WriteFile(dir_ + "/song.gym", velmora::MakeDemoSong());
  WriteFile(dir_ + "/drums.gym", DrumSong({Kick(), Snare()}, {{0, 10}, {1, 40}}, 120).Gym());
  // Both start with the opposite of the expected value, so the checks fail if the hook never gets
  // to the button.
  bool offeredBefore = true, offeredAfter = false;
  onDialog_ = [&] {
    auto* dialog = SaveDialog();
    if (dialog == nullptr) return;
    auto* button = dialog->findChild<QPushButton*>("sequencerSettingsButton");
    ASSERT_NE(button, nullptr);
    offeredBefore = button->isEnabled();
    // The button's state is read on both sides of this call, because picking the type is what
    // enables it.
    PickSequencerType(*dialog);
    offeredAfter = button->isEnabled();
  };
  chosenFolder_ = QString::fromStdString(dir_ + "/voices");
  onPanel_ = [&](velmora::ui::SequencerPanel& panel) {
    // The click asks for a folder, and the `ChooseFolder` callback returns `chosenFolder_`, so
    // that has to be set before the panel is shown.
    panel.findChild<QPushButton*>("export-instruments/choose")->click();
    panel.findChild<QCheckBox*>("export-samples")->click();
    // Loop markers are on from the start, so this click turns them off; the choices built below
    // list them under `TurnedOff` for the same reason.
    panel.findChild<QCheckBox*>("loop-markers")->click();
    return true;
  };
  open_.answers = {dir_ + "/song.gym"};
  save_.answers = {dir_ + "/out/song.mid"};
  ::mkdir((dir_ + "/out").c_str(), 0755);
  ClickConvert();
  EXPECT_FALSE(offeredBefore);
  EXPECT_TRUE(offeredAfter);
  EXPECT_EQ(panelsShown_, 1);
  ASSERT_TRUE(messages_.empty()) << messages_.front();
  std::size_t voices = 0;
  // The comparison adds 1 for each matching file. The names start with the log's name, and the
  // folder is the one chosen in the panel.
  for (const std::string& file : FilesIn(dir_ + "/voices")) voices += file.ends_with(".tfi") && file.starts_with("song - FM ");
  EXPECT_GT(voices, 0u);
  // The same as the options the command line names for it write.
  velmora::convert::Choices choices;
  choices.Sequencer = true;
  choices.TurnedOff = {"loop-markers"};
  choices.ExportInstruments = dir_ + "/alone-voices";
  ::mkdir(choices.ExportInstruments.c_str(), 0755);
  // The samples were ticked without a folder, so the matching choice is the folder of the MIDI
  // file the window wrote.
  choices.ExportSamples = dir_ + "/out";
  const velmora::convert::Outcome alone = velmora::convert::Convert(velmora::convert::RequestFor(
      velmora::convert::Resolve(choices), dir_ + "/song.gym", velmora::convert::OutputFile{dir_ + "/alone.mid"}));
  ASSERT_FALSE(alone.Failure) << alone.Failure->Message;
  EXPECT_EQ(ReadFile(dir_ + "/out/song.mid"), ReadFile(dir_ + "/alone.mid"));
  // Compares the two folder listings, so the same voices have to be exported under the same names.
  EXPECT_EQ(FilesIn(dir_ + "/voices"), FilesIn(dir_ + "/alone-voices"));

  // Kept for the next run: a drop writes the kit's samples beside each MIDI file.
  Restart(settings);
  EXPECT_EQ(window_->SettingsForSequencer().Values.at("export-instruments"), dir_ + "/voices");
  EXPECT_TRUE(window_->SettingsForSequencer().TurnedOff.contains("loop-markers"));
  Drop({dir_ + "/drums.gym"});
  EXPECT_TRUE(messages_.empty()) << messages_.front();
  std::size_t samples = 0;
  // The drop puts `drums.mid` in `dir_`, so its samples are looked for there, while the voices
  // keep going to the folder remembered from the first window.
  for (const std::string& file : FilesIn(dir_)) samples += file.starts_with("drums") && file.ends_with(".wav");
  EXPECT_GT(samples, 0u);
  // Unchanged since the first save: neither the restart nor the drop shows the settings again.
  EXPECT_EQ(panelsShown_, 1);
}

// Ticked in the settings, the song's sound bank is written beside its MIDI
// file, named after it.
TEST_F(Request, TheSoundBankTickedGoesBesideTheFileForSequencers) {
  WriteFile(dir_ + "/song.gym", velmora::MakeDemoSong());
  onDialog_ = [&] {
    if (auto* dialog = SaveDialog()) PickSequencerType(*dialog);
  };
  onPanel_ = [&](velmora::ui::SequencerPanel& panel) {
    panel.findChild<QCheckBox*>("soundfont")->click();
    return true;
  };
  open_.answers = {dir_ + "/song.gym"};
  // Named differently from the log, to show that the sound bank takes its name from the MIDI file
  // and not from `song.gym`.
  save_.answers = {dir_ + "/out/tune.mid"};
  ::mkdir((dir_ + "/out").c_str(), 0755);
  ClickConvert();
  ASSERT_TRUE(messages_.empty()) << messages_.front();
  const Bytes bank = ReadFile(dir_ + "/out/tune.sf2");
  ASSERT_GT(bank.size(), 12u);
  // A sound bank is a RIFF file, whose kind stands in bytes 8 to 11. The size check above keeps
  // this from reading past the end of a short file.
  EXPECT_EQ(std::string(bank.begin() + 8, bank.begin() + 12), "sfbk");
  EXPECT_TRUE(FileExists(dir_ + "/out/tune.mid"));
}

TEST_F(Request, TheSettingsAreInTheWindowsMenuButARightPressOnTheTitleBarIsADrag) {
  onPanel_ = [](velmora::ui::SequencerPanel& panel) {
    panel.findChild<QCheckBox*>("gm-programs")->click();
    return true;
  };
  // Five pixels from the top is in the title bar, where the press must not open a menu. The short
  // wait gives a menu time to appear before its absence is checked.
  QTest::mouseClick(window_->windowHandle(), Qt::RightButton, {}, QPoint(30, 5));
  QTest::qWait(20);
  EXPECT_EQ(window_->findChild<QMenu*>("contextMenu"), nullptr);
  // The event is built by hand for a point on the panel below the title bar and sent straight to
  // the window, so it does not depend on how the desktop turns a right press into a menu request.
  QContextMenuEvent onPanel(QContextMenuEvent::Mouse, QPoint(120, 100), window_->mapToGlobal(QPoint(120, 100)));
  QApplication::sendEvent(window_.get(), &onPanel);
  auto* menu = window_->findChild<QMenu*>("contextMenu");
  ASSERT_NE(menu, nullptr);
  ASSERT_EQ(menu->actions().size(), 1);
  // The settings are shown within this call, so the panel has been counted by the time the menu is
  // closed.
  menu->actions().front()->trigger();
  menu->close();
  EXPECT_EQ(panelsShown_, 1);
  EXPECT_TRUE(window_->SettingsForSequencer().TurnedOff.contains("gm-programs"));
  // Cancelled, the settings stay as they were.
  onPanel_ = [](velmora::ui::SequencerPanel& panel) {
    panel.findChild<QCheckBox*>("gm-programs")->click();
    // The box starts out cleared from the first round and the click ticks it again, so the final
    // check would fail if a cancelled panel were still taken over.
    return false;
  };
  window_->findChild<QAction*>("sequencerSettingsAction")->trigger();
  EXPECT_EQ(panelsShown_, 2);
  EXPECT_TRUE(window_->SettingsForSequencer().TurnedOff.contains("gm-programs"));
}

TEST_F(Request, ADropOfNoFilesIsRefused) {
  auto* data = new QMimeData;
  data->setText("just text");
  // Only the entering event is sent: the refusal has to come at this point, before there could be
  // a drop.
  QDragEnterEvent enter(QPoint(150, 70), Qt::CopyAction, data, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(window_.get(), &enter);
  EXPECT_FALSE(enter.isAccepted());
  delete data;
}

}  // namespace
