#include <gtest/gtest.h>

#include <QTest>
#include <QWindow>
#include <cstring>
#include <memory>

#include "convert/conversion_options.h"
#include "convert/conversion_run.h"
#include "tests/test_support.h"
#include "tools/demo_song.h"
#include "ui/frm_conv_prog.h"
#include "ui/frm_main.h"
#include "ui/picture_control.h"
#include "ui/platform.h"

namespace {

using namespace velmora::test;
using velmora::ui::frmMain;

struct DialogCall {
  std::uint32_t structSize, filterIndex, maxFile, maxFileTitle, flags;
  std::string filter, title, initialDir, defaultExtension;
  bool fileBufferEmpty, titleBufferEmpty, hasOwner;
  basVelmora::ConversionOptionsState optionsThen;
};

DialogCall Record(const CommDlg::OPENFILENAME* r) {
  DialogCall call{};
  call.structSize = r->lStructSize;
  call.filterIndex = r->nFilterIndex;
  call.maxFile = r->nMaxFile;
  call.maxFileTitle = r->nMaxFileTitle;
  call.flags = r->Flags;
  // The filter list up to its ending empty string, NULs included.
  const char* end = r->lpstrFilter;
  while (*end != '\0') end += std::strlen(end) + 1;
  call.filter.assign(r->lpstrFilter, end + 1);
  call.title = r->lpstrTitle;
  call.initialDir = r->lpstrInitialDir;
  call.defaultExtension = r->lpstrDefExt;
  call.fileBufferEmpty = std::all_of(r->lpstrFile, r->lpstrFile + 257, [](char c) { return c == '\0'; });
  call.titleBufferEmpty = std::all_of(r->lpstrFileTitle, r->lpstrFileTitle + 257, [](char c) { return c == '\0'; });
  call.hasOwner = r->hwndOwner != nullptr;
  call.optionsThen = basVelmora::ConversionOptions;
  return call;
}

// The main window with both dialogs replaced: each answers with the next
// path of its list, or cancels when the list is used up.
class Request : public ::testing::Test {
 protected:
  void SetUp() override {
    saved_ = velmora::ui::Platform();
    dir_ = TempDir("request");
    auto& platform = velmora::ui::Platform();
    platform.GetOpenFileName = [this](CommDlg::OPENFILENAME* r) { return Answer(r, openAnswers_, openCalls_); };
    platform.GetSaveFileName = [this](CommDlg::OPENFILENAME* r) { return Answer(r, saveAnswers_, saveCalls_); };
    platform.MessageBox = [this](QWidget*, const std::string& text, const std::string&) { messages_.push_back(text); };
    platform.ProcessPendingMessages = [this] {
      ++pumps_;
      busyDuringRun_ = busyDuringRun_ && window_->cursor().shape() == Qt::WaitCursor;
      progressShown_ = window_->ProgressWindow() != nullptr && window_->ProgressWindow()->isVisible() &&
                       window_->ProgressWindow()->isModal();
      QCoreApplication::processEvents();
    };
    window_ = std::make_unique<frmMain>();
    window_->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window_.get()));
    basVelmora::GymPath = "before.gym";
    basVelmora::MidPath = "before.mid";
  }
  void TearDown() override {
    window_.reset();
    velmora::ui::Platform() = saved_;
  }

  int Answer(CommDlg::OPENFILENAME* r, std::vector<std::string>& answers, std::vector<DialogCall>& calls) {
    calls.push_back(Record(r));
    if (answers.empty()) return 0;
    const std::string path = answers.front();
    answers.erase(answers.begin());
    std::memcpy(r->lpstrFile, path.c_str(), path.size() + 1);
    return 1;
  }
  void ClickAt(int x, int y) { QTest::mouseClick(window_->windowHandle(), Qt::LeftButton, {}, QPoint(x, y)); }
  void ClickConvert() { ClickAt(220, 124); }

  std::unique_ptr<frmMain> window_;
  std::string dir_;
  std::vector<std::string> openAnswers_, saveAnswers_, messages_;
  std::vector<DialogCall> openCalls_, saveCalls_;
  int pumps_ = 0;
  bool busyDuringRun_ = true;
  bool progressShown_ = false;

 private:
  velmora::ui::PlatformServices saved_;
};

TEST_F(Request, FillsBothDialogRecordsAsTheProgramDefinesThem) {
  openAnswers_ = {dir_ + "/song.gym"};
  ClickConvert();
  ASSERT_EQ(openCalls_.size(), 1u);
  ASSERT_EQ(saveCalls_.size(), 1u);
  const DialogCall& open = openCalls_[0];
  EXPECT_EQ(open.structSize, 76u);
  EXPECT_TRUE(open.hasOwner);
  EXPECT_EQ(open.filter, std::string("genecyst ym2612 log files (*.gym)\0*.gym*\0\0", 42));
  EXPECT_EQ(open.filterIndex, 1u);
  EXPECT_EQ(open.maxFile, 256u);
  EXPECT_EQ(open.maxFileTitle, 256u);
  EXPECT_TRUE(open.fileBufferEmpty);
  EXPECT_TRUE(open.titleBufferEmpty);
  EXPECT_EQ(open.initialDir, "");
  EXPECT_EQ(open.title, "select a .gym file to convert");
  EXPECT_EQ(open.flags, 6148u);
  EXPECT_EQ(open.defaultExtension, "gym");
  const DialogCall& save = saveCalls_[0];
  EXPECT_EQ(save.filter, std::string("standard midi files (*.mid)\0*.mid*\0\0", 36));
  EXPECT_EQ(save.title, "select or create a .mid output file ");
  EXPECT_EQ(save.flags, 10246u);
  EXPECT_EQ(save.defaultExtension, "mid");
  EXPECT_TRUE(save.fileBufferEmpty);
}

TEST_F(Request, CancellingTheOpenDialogEndsTheRequestSilently) {
  ClickConvert();
  EXPECT_EQ(openCalls_.size(), 1u);
  EXPECT_TRUE(saveCalls_.empty());
  EXPECT_EQ(basVelmora::GymPath, "before.gym");
  EXPECT_EQ(window_->ProgressWindow(), nullptr);
  EXPECT_TRUE(messages_.empty());
}

TEST_F(Request, CancellingTheSaveDialogKeepsTheNewInputPathAndRunsNothing) {
  openAnswers_ = {"  " + dir_ + "/Song.GYM  "};
  ClickConvert();
  EXPECT_EQ(basVelmora::GymPath, dir_ + "/Song.GYM");  // trimmed; the case is kept where it matters
  EXPECT_EQ(basVelmora::MidPath, "before.mid");
  EXPECT_EQ(window_->ProgressWindow(), nullptr);
  EXPECT_EQ(pumps_, 0);
}

TEST_F(Request, CapturesTheOptionsBeforeAnyDialogEvenWhenCancelled) {
  ClickAt(17, 40);   // stereo sound off
  ClickAt(17, 88);   // volume levels on
  ClickAt(159, 64);  // old pitch bend on
  ClickAt(159, 40);  // pitch bend off: old pitch bend no longer counts
  ClickConvert();
  ASSERT_EQ(openCalls_.size(), 1u);
  const auto& o = openCalls_[0].optionsThen;
  EXPECT_FALSE(o.StereoSound);
  EXPECT_TRUE(o.PatchChanges);
  EXPECT_TRUE(o.VolumeLevels);
  EXPECT_FALSE(o.PitchBend);
  EXPECT_FALSE(o.OldPitchBend);
  EXPECT_TRUE(o.DACSupport);
  EXPECT_FALSE(basVelmora::ConversionOptions.StereoSound);
}

TEST_F(Request, RunsTheConversionBehindTheModalProgressWindowWithTheBusyPointer) {
  WriteFile(dir_ + "/song.gym", velmora::MakeDemoSong());
  openAnswers_ = {dir_ + "/song.gym"};
  saveAnswers_ = {" " + dir_ + "/song.mid "};
  ClickConvert();
  EXPECT_EQ(basVelmora::MidPath, dir_ + "/song.mid");
  EXPECT_EQ(pumps_, 3);
  EXPECT_TRUE(busyDuringRun_);
  EXPECT_TRUE(progressShown_);
  EXPECT_EQ(window_->cursor().shape(), Qt::ArrowCursor);
  ASSERT_NE(window_->ProgressWindow(), nullptr);
  EXPECT_FALSE(window_->ProgressWindow()->isVisible());
  EXPECT_EQ(window_->ProgressWindow()->RunsPerformed(), 1);
  EXPECT_TRUE(messages_.empty());

  basVelmora::ConversionOptions = basVelmora::DefaultConversionOptions();
  ASSERT_TRUE(basVelmora::RunConversion(dir_ + "/song.gym", dir_ + "/expected.mid").Succeeded);
  EXPECT_EQ(ReadFile(dir_ + "/song.mid"), ReadFile(dir_ + "/expected.mid"));
}

TEST_F(Request, TwoRequestsRunTwiceWithTheirOwnOptions) {
  WriteFile(dir_ + "/song.gym", velmora::MakeDemoSong());
  openAnswers_ = {dir_ + "/song.gym", dir_ + "/song.gym"};
  saveAnswers_ = {dir_ + "/first.mid", dir_ + "/second.mid"};
  ClickConvert();
  ClickAt(159, 40);  // pitch bend off
  ClickConvert();
  EXPECT_EQ(window_->ProgressWindow()->RunsPerformed(), 2);
  EXPECT_EQ(pumps_, 6);
  basVelmora::ConversionOptions = basVelmora::DefaultConversionOptions();
  basVelmora::ConversionOptions.PitchBend = false;
  ASSERT_TRUE(basVelmora::RunConversion(dir_ + "/song.gym", dir_ + "/expected.mid").Succeeded);
  EXPECT_EQ(ReadFile(dir_ + "/second.mid"), ReadFile(dir_ + "/expected.mid"));
  EXPECT_NE(ReadFile(dir_ + "/first.mid"), ReadFile(dir_ + "/second.mid"));
}

TEST_F(Request, AFailedRunHidesTheProgressWindowAndSaysWhy) {
  WriteFile(dir_ + "/old.mid", {1, 2, 3});
  openAnswers_ = {dir_ + "/gone.gym"};
  saveAnswers_ = {dir_ + "/old.mid"};
  ClickConvert();
  EXPECT_FALSE(window_->ProgressWindow()->isVisible());
  EXPECT_EQ(window_->cursor().shape(), Qt::ArrowCursor);
  ASSERT_EQ(messages_.size(), 1u);
  EXPECT_NE(messages_[0].find("cannot read '" + dir_ + "/gone.gym': No such file or directory"), std::string::npos)
      << messages_[0];
  EXPECT_EQ(ReadFile(dir_ + "/old.mid"), (Bytes{1, 2, 3}));
}

TEST_F(Request, ACutLogIsWrittenAndItsWarningShown) {
  WriteFile(dir_ + "/cut.gym", {0x01, 0x28, 0x00, 0x02, 0x28});
  openAnswers_ = {dir_ + "/cut.gym"};
  saveAnswers_ = {dir_ + "/cut.mid"};
  ClickConvert();
  EXPECT_TRUE(FileExists(dir_ + "/cut.mid"));
  ASSERT_EQ(messages_.size(), 1u);
  EXPECT_NE(messages_[0].find("the last 2 bytes were ignored"), std::string::npos) << messages_[0];
}

TEST_F(Request, AVgmFileChosenInTheDialogConvertsLikeTheCommandLineWouldConvertIt) {
  Bytes vgm(0x40, 0);
  std::memcpy(vgm.data(), "Vgm ", 4);
  vgm[0x08] = 0x01;  // version 1.01: the FM clock at 0x10
  vgm[0x0C] = vgm[0x10] = 0x01;
  vgm = Concat({vgm, {0x52, 0xA4, 0x22, 0x52, 0xA0, 0x84, 0x52, 0x28, 0xF0, 0x62, 0x62, 0x52, 0x28, 0x00, 0x66}});
  WriteFile(dir_ + "/tune.vgm", vgm);
  openAnswers_ = {dir_ + "/tune.vgm"};
  saveAnswers_ = {dir_ + "/tune.mid"};
  ClickConvert();
  EXPECT_TRUE(messages_.empty());
  basVelmora::ConversionOptions = basVelmora::DefaultConversionOptions();
  ASSERT_TRUE(basVelmora::RunConversion(dir_ + "/tune.vgm", dir_ + "/expected.mid").Succeeded);
  EXPECT_EQ(ReadFile(dir_ + "/tune.mid"), ReadFile(dir_ + "/expected.mid"));
  // Centring bend, note on, the note off two frames later, the end of track.
  EXPECT_EQ(ReadFile(dir_ + "/tune.mid").size(), 22u + 212u + 4u + 4u + 4u + 4u);
}

TEST_F(Request, TheProgressWindowIsASmallBorderlessPanelCentredOnTheMainWindow) {
  WriteFile(dir_ + "/song.gym", {});
  openAnswers_ = {dir_ + "/song.gym"};
  saveAnswers_ = {dir_ + "/song.mid"};
  window_->move(200, 150);
  QRect seen;
  velmora::ui::Platform().ProcessPendingMessages = [&] {
    if (auto* progress = window_->ProgressWindow(); progress != nullptr) seen = progress->frameGeometry();
  };
  ClickConvert();
  auto* progress = window_->ProgressWindow();
  ASSERT_NE(progress, nullptr);
  EXPECT_EQ(progress->size(), QSize(163, 63));
  EXPECT_TRUE(progress->windowFlags() & Qt::FramelessWindowHint);
  EXPECT_EQ(progress->parentWidget(), window_.get());
  EXPECT_EQ(seen.center(), window_->frameGeometry().center());
  auto* picture = progress->findChild<velmora::ui::PictureControl*>("imgFormConvProg");
  ASSERT_NE(picture, nullptr);
  EXPECT_EQ(picture->geometry(), QRect(0, 0, 164, 64));
}

}  // namespace
