#include <gtest/gtest.h>

#include <QTest>
#include <QWindow>
#include <memory>

#include "convert/conversion_options.h"
#include "ui/frm_main.h"
#include "ui/picture_control.h"
#include "ui/platform.h"

namespace {

using velmora::ui::frmMain;
using velmora::ui::PictureControl;

// A shown main window whose message box and program end are recorded.
class MainWindow : public ::testing::Test {
 protected:
  void SetUp() override {
    saved_ = velmora::ui::Platform();
    velmora::ui::Platform().MessageBox = [this](QWidget*, const std::string& text, const std::string& title) {
      messages_.push_back({text, title});
    };
    velmora::ui::Platform().EndProgram = [this] { ++ends_; };
    window_ = std::make_unique<frmMain>();
    window_->move(100, 100);
    window_->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window_.get()));
  }
  void TearDown() override {
    window_.reset();
    velmora::ui::Platform() = saved_;
  }

  QWindow* Handle() { return window_->windowHandle(); }
  void ClickAt(int x, int y) { QTest::mouseClick(Handle(), Qt::LeftButton, {}, QPoint(x, y)); }
  PictureControl* Control(const char* name) { return window_->findChild<PictureControl*>(name); }
  bool Shown(const char* name) { return !Control(name)->isHidden(); }

  std::unique_ptr<frmMain> window_;
  std::vector<std::pair<std::string, std::string>> messages_;
  int ends_ = 0;

 private:
  velmora::ui::PlatformServices saved_;
};

struct Layout {
  const char* name;
  int left, top, width, height;
  bool visible;
};

// In stacking order, the topmost first.
const Layout kLayout[] = {
    {"imgDACSupportOn", 152, 82, 15, 13, true},
    {"imgDACSupportOff", 152, 82, 15, 13, true},
    {"imgVolumeLevelsOn", 10, 80, 15, 13, false},
    {"imgVolumeLevelsOff", 10, 82, 15, 13, true},
    {"imgAbout", 208, 6, 50, 13, true},
    {"imgPatchChangesOn", 10, 58, 15, 13, true},
    {"imgConvert", 160, 112, 128, 24, true},
    {"imgOldPitchBendDisabled", 152, 58, 15, 13, false},
    {"imgPitchBendOn", 152, 34, 15, 13, true},
    {"imgPitchBendOff", 152, 34, 15, 13, true},
    {"imgOldPitchBendOn", 152, 58, 15, 13, false},
    {"imgOldPitchBendOff", 152, 58, 15, 13, true},
    {"imgPatchChangesOff", 10, 58, 15, 13, true},
    {"imgStereoSoundOn", 10, 34, 15, 13, true},
    {"imgStereoSoundOff", 10, 34, 15, 13, true},
    {"imgFormMain", 0, 20, 300, 128, true},
    {"imgControlBarMinimize", 264, 6, 15, 13, true},
    {"imgControlBarClose", 280, 6, 15, 13, true},
    {"imgControlBar", 0, 0, 300, 24, true},
};

TEST_F(MainWindow, IsABorderlessPanelOfNineteenPicturesAsLaidOut) {
  EXPECT_EQ(window_->windowTitle(), "velmora");
  EXPECT_TRUE(window_->windowFlags() & Qt::FramelessWindowHint);
  EXPECT_FALSE(window_->windowFlags() & (Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint));
  EXPECT_EQ(window_->size(), QSize(299, 147));
  EXPECT_EQ(window_->palette().color(QPalette::Window), QColor(64, 64, 64));
  EXPECT_FALSE(window_->windowIcon().isNull());

  const QList<PictureControl*> controls = window_->findChildren<PictureControl*>(Qt::FindDirectChildrenOnly);
  ASSERT_EQ(controls.size(), 19);
  for (std::size_t i = 0; i < std::size(kLayout); ++i) {
    const Layout& expected = kLayout[i];
    // Children paint in creation order, so the last is the topmost.
    const PictureControl* control = controls[static_cast<qsizetype>(std::size(kLayout) - 1 - i)];
    EXPECT_EQ(control->objectName(), expected.name);
    EXPECT_EQ(control->geometry(), QRect(expected.left, expected.top, expected.width, expected.height))
        << expected.name;
    EXPECT_EQ(!control->isHidden(), expected.visible) << expected.name;
  }
  EXPECT_EQ(Control("imgControlBarMinimize")->toolTip(), "Minimize");
  EXPECT_EQ(Control("imgControlBarClose")->toolTip(), "Close");
  EXPECT_EQ(Control("imgAbout")->toolTip(), "");
}

TEST_F(MainWindow, OptionsStartAsTheWindowShowsThem) {
  EXPECT_TRUE(window_->StereoSoundOn());
  EXPECT_TRUE(window_->PatchChangesOn());
  EXPECT_FALSE(window_->VolumeLevelsOn());
  EXPECT_TRUE(window_->PitchBendOn());
  EXPECT_FALSE(window_->OldPitchBendOn());
  EXPECT_TRUE(window_->DACSupportOn());
}

struct OptionCase {
  const char* on;
  int x, y;  // a point on the lamp
  bool initially;
};

class OptionLamps : public MainWindow, public ::testing::WithParamInterface<OptionCase> {};

TEST_P(OptionLamps, EachClickTurnsTheOptionOverAndOnlyItsOnPictureChanges) {
  const auto& c = GetParam();
  ASSERT_EQ(Shown(c.on), c.initially);
  ClickAt(c.x, c.y);
  EXPECT_EQ(Shown(c.on), !c.initially) << c.on;
  ClickAt(c.x, c.y);
  EXPECT_EQ(Shown(c.on), c.initially) << c.on;
  // The Off pictures never hide.
  for (const char* off : {"imgStereoSoundOff", "imgPatchChangesOff", "imgVolumeLevelsOff", "imgPitchBendOff",
                          "imgOldPitchBendOff", "imgDACSupportOff"}) {
    EXPECT_TRUE(Shown(off)) << off;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Lamps, OptionLamps,
    ::testing::Values(OptionCase{"imgStereoSoundOn", 17, 40, true}, OptionCase{"imgPatchChangesOn", 17, 64, true},
                      OptionCase{"imgVolumeLevelsOn", 17, 88, false}, OptionCase{"imgPitchBendOn", 159, 40, true},
                      OptionCase{"imgOldPitchBendOn", 159, 64, false}, OptionCase{"imgDACSupportOn", 159, 88, true}));

TEST_F(MainWindow, TheCoverTakesOldPitchBendClicksWhilePitchBendIsOff) {
  ClickAt(159, 64);  // old pitch bend on
  ASSERT_TRUE(window_->OldPitchBendOn());
  ClickAt(159, 40);  // pitch bend off: the cover appears
  EXPECT_FALSE(window_->PitchBendOn());
  EXPECT_TRUE(Shown("imgOldPitchBendDisabled"));
  ClickAt(159, 64);  // swallowed
  ClickAt(159, 64);
  ClickAt(159, 64);
  EXPECT_TRUE(window_->OldPitchBendOn());
  ClickAt(159, 40);  // pitch bend on: the lamp is back as it was
  EXPECT_TRUE(window_->PitchBendOn());
  EXPECT_FALSE(Shown("imgOldPitchBendDisabled"));
  EXPECT_TRUE(window_->OldPitchBendOn());
}

TEST_F(MainWindow, TheTwoLowestRowsOfTheVolumeLevelsOffPictureStayClickable) {
  ClickAt(17, 85);
  ASSERT_TRUE(window_->VolumeLevelsOn());
  // Rows 93 and 94 lie below the lit lamp (80-92) on the Off picture (82-94).
  ClickAt(17, 93);
  EXPECT_TRUE(window_->VolumeLevelsOn());
  ClickAt(17, 94);
  EXPECT_TRUE(window_->VolumeLevelsOn());
  ClickAt(17, 92);  // the On picture itself
  EXPECT_FALSE(window_->VolumeLevelsOn());
}

TEST_F(MainWindow, ClicksOnPicturesWithoutHandlersDoNothing) {
  const bool stereo = window_->StereoSoundOn();
  ClickAt(100, 130);  // background
  ClickAt(50, 10);    // title bar
  EXPECT_EQ(window_->StereoSoundOn(), stereo);
  EXPECT_TRUE(messages_.empty());
  EXPECT_EQ(ends_, 0);
}

TEST_F(MainWindow, DraggingTheTitleBarWithTheLeftButtonMovesTheWindow) {
  const QPoint start = window_->pos();
  QTest::mousePress(Handle(), Qt::LeftButton, {}, QPoint(50, 10));
  EXPECT_EQ(window_->GrabX, 50.0f);
  EXPECT_EQ(window_->GrabY, 10.0f);
  QTest::mouseMove(Handle(), QPoint(70, 25));
  EXPECT_EQ(window_->pos(), start + QPoint(20, 15));
  QTest::mouseRelease(Handle(), Qt::LeftButton, {}, QPoint(50, 10));
}

TEST_F(MainWindow, LeftAndRightTogetherDoNotDragButARightPressRecordsTheGrabPoint) {
  const QPoint start = window_->pos();
  QTest::mousePress(Handle(), Qt::RightButton, {}, QPoint(30, 5));
  EXPECT_EQ(window_->GrabX, 30.0f);
  EXPECT_EQ(window_->GrabY, 5.0f);
  QTest::mousePress(Handle(), Qt::LeftButton, {}, QPoint(30, 5));
  QTest::mouseMove(Handle(), QPoint(60, 15));
  EXPECT_EQ(window_->pos(), start);
  QTest::mouseRelease(Handle(), Qt::LeftButton, {}, QPoint(60, 15));
  QTest::mouseRelease(Handle(), Qt::RightButton, {}, QPoint(60, 15));
}

struct NoDragCase {
  const char* where;
  QPoint at;
};

class NoDragPlaces : public MainWindow, public ::testing::WithParamInterface<NoDragCase> {};

TEST_P(NoDragPlaces, APressThereStartsNoDrag) {
  const QPoint start = window_->pos();
  window_->GrabX = -1;
  const QPoint at = GetParam().at;
  QTest::mousePress(Handle(), Qt::LeftButton, {}, at);
  QTest::mouseMove(Handle(), at + QPoint(25, 20));
  EXPECT_EQ(window_->pos(), start) << GetParam().where;
  EXPECT_EQ(window_->GrabX, -1.0f) << GetParam().where;
  // Release away from the control, so that no click is made.
  QTest::mouseRelease(Handle(), Qt::LeftButton, {}, at + QPoint(25, 20));
}

INSTANTIATE_TEST_SUITE_P(Places, NoDragPlaces,
                         ::testing::Values(NoDragCase{"about", QPoint(230, 10)},
                                           NoDragCase{"minimize", QPoint(270, 10)},
                                           NoDragCase{"close", QPoint(287, 10)},
                                           NoDragCase{"background strip", QPoint(100, 22)}));

TEST_F(MainWindow, AboutShowsTheVersionTextAndTitle) {
  ClickAt(230, 12);
  ASSERT_EQ(messages_.size(), 1u);
  EXPECT_EQ(messages_[0].first, "velmora version 0.75 (5/12/99)\r\nCopyright (C) 2026 the velmora developers");
  EXPECT_EQ(messages_[0].second, "about velmora");
}

TEST_F(MainWindow, MinimizeAndClose) {
  ClickAt(271, 12);
  EXPECT_TRUE(window_->windowState() & Qt::WindowMinimized);
  window_->showNormal();
  EXPECT_EQ(ends_, 0);
  ClickAt(287, 12);
  EXPECT_EQ(ends_, 1);
}

}  // namespace
