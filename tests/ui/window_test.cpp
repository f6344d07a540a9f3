/*
 * Drives the shown main window with mouse events at window coordinates and checks its layout,
 * lamps, title bar and buttons. The fixture swaps the message box and the program's end for
 * recorders, so a click on About or Close leaves an entry to check and does not block or end the
 * test run. Events go to the native window, so Qt picks the control under the point, and stacking
 * order and covers are tested along with the handlers. The parameterized suites derive from the
 * same fixture, so each case starts with a fresh window.
 */
#include <gtest/gtest.h>

#include <QTest>
#include <QWindow>
#include <memory>
#include <tuple>

#include "ui/main_window.h"
#include "ui/lamp.h"
#include "ui/picture_control.h"
#include "ui/desktop_services.h"

namespace {

using velmora::ui::Lamp;
using velmora::ui::PictureControl;

// A shown main window whose message box and program end are recorded.
class MainWindow : public ::testing::Test {
 protected:
  // The hooks are filled in before the window is built because they are moved into it. Both
  // capture the fixture, so the window must not outlive it. The wait is needed since the native
  // handle that the clicks use exists only once the window has been created.
  void SetUp() override {
    velmora::ui::DesktopServices desktop;
    desktop.MessageBox = [this](QWidget*, const std::string& text, const std::string& title) {
      messages_.push_back({text, title});
    };
    desktop.EndProgram = [this] { ++ends_; };
    window_ = std::make_unique<velmora::ui::MainWindow>(std::move(desktop));
    window_->move(100, 100);
    window_->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window_.get()));
  }
  void TearDown() override {
    // Destroyed here, while messages_ and ends_ still exist. Members are destroyed in reverse
    // order of declaration, so without this the window would go last, holding hooks that refer to
    // members already gone.
    window_.reset();
  }

  QWindow* Handle() { return window_->windowHandle(); }
  // The point is relative to the window, as in kLayout, and not to a control.
  void ClickAt(int x, int y) { QTest::mouseClick(Handle(), Qt::LeftButton, {}, QPoint(x, y)); }
  PictureControl* Control(const char* name) { return window_->findChild<PictureControl*>(name); }
  Lamp* LampNamed(const char* name) { return window_->findChild<Lamp*>(name); }
  bool Lit(const char* name) { return LampNamed(name)->isChecked(); }

  std::unique_ptr<velmora::ui::MainWindow> window_;
  std::vector<std::pair<std::string, std::string>> messages_;
  int ends_ = 0;

 private:
};

struct Layout {
  const char* name;
  QRect place;
  QRect lit;  // a lamp's On picture; empty for a plain picture
};

// In stacking order, the topmost first. A lamp draws its Off picture, its
// On picture over it while lit, and a cover over both.
const Layout kLayout[] = {
    {"dacSupportLamp", {152, 82, 15, 13}, {152, 82, 15, 13}},
    {"volumeLevelsLamp", {10, 82, 15, 13}, {10, 80, 15, 13}},
    {"aboutButton", {208, 6, 50, 13}, {}},
    {"convertButton", {160, 112, 128, 24}, {}},
    {"pitchBendLamp", {152, 34, 15, 13}, {152, 34, 15, 13}},
    {"oldPitchBendLamp", {152, 58, 15, 13}, {152, 58, 15, 13}},
    {"patchChangesLamp", {10, 58, 15, 13}, {10, 58, 15, 13}},
    {"stereoSoundLamp", {10, 34, 15, 13}, {10, 34, 15, 13}},
    {"panel", {0, 20, 300, 128}, {}},
    {"minimizeButton", {264, 6, 15, 13}, {}},
    {"closeButton", {280, 6, 15, 13}, {}},
    {"titleBar", {0, 0, 300, 24}, {}},
};

TEST_F(MainWindow, IsABorderlessPanelOfPicturesAndLampsAsLaidOut) {
  EXPECT_EQ(window_->windowTitle(), "velmora");
  EXPECT_TRUE(window_->windowFlags() & Qt::FramelessWindowHint);
  EXPECT_FALSE(window_->windowFlags() & (Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint));
  // One pixel less each way than the pictures cover: the panel reaches x 300 and y 20 + 128 = 148,
  // so its last column and row are clipped.
  EXPECT_EQ(window_->size(), QSize(299, 147));
  EXPECT_EQ(window_->palette().color(QPalette::Window), QColor(64, 64, 64));
  EXPECT_FALSE(window_->windowIcon().isNull());

  const QList<QWidget*> controls = window_->findChildren<QWidget*>(Qt::FindDirectChildrenOnly);
  // An ASSERT, since the loop below indexes this list by the table's size.
  ASSERT_EQ(controls.size(), static_cast<qsizetype>(std::size(kLayout)));
  // The table runs from the top down and the children from the bottom up, so the index is
  // reversed: with 12 entries, entry 0 is compared with child 11.
  for (std::size_t i = 0; i < std::size(kLayout); ++i) {
    const Layout& expected = kLayout[i];
    // Children paint in creation order, so the last is the topmost.
    const QWidget* control = controls[static_cast<qsizetype>(std::size(kLayout) - 1 - i)];
    EXPECT_EQ(control->objectName(), expected.name);
    EXPECT_FALSE(control->isHidden()) << expected.name;
    if (const auto* lamp = qobject_cast<const Lamp*>(control)) {
      EXPECT_EQ(lamp->OffPlace(), expected.place) << expected.name;
      EXPECT_EQ(lamp->OnPlace(), expected.lit) << expected.name;
      // The widget must cover both pictures. For volumeLevelsLamp, rows 82-94 and 80-92 join to
      // rows 80-94, a height of 15; for the other lamps the two places are the same.
      EXPECT_EQ(lamp->geometry(), expected.place.united(expected.lit)) << expected.name;
      EXPECT_TRUE(lamp->isCheckable()) << expected.name;
    } else {
      EXPECT_TRUE(expected.lit.isNull()) << expected.name;
      EXPECT_EQ(control->geometry(), expected.place) << expected.name;
    }
  }
  EXPECT_EQ(Control("minimizeButton")->toolTip(), "Minimize");
  EXPECT_EQ(Control("closeButton")->toolTip(), "Close");
  EXPECT_EQ(Control("aboutButton")->toolTip(), "");
}

TEST_F(MainWindow, TheLampsStartAtTheDefaultOptions) {
  const auto switches = window_->LampOptions();
  EXPECT_TRUE(switches.StereoSound);
  EXPECT_TRUE(switches.PatchChanges);
  EXPECT_FALSE(switches.VolumeLevels);
  EXPECT_TRUE(switches.PitchBend);
  EXPECT_FALSE(switches.OldPitchBend);
  EXPECT_TRUE(switches.DACSupport);
  // Ties the lamps to the converter: the six switches as first shown must give exactly the default
  // options, so that a change to one default without the other is caught.
  EXPECT_EQ(velmora::convert::Options::FromBasic(switches), velmora::convert::Options{});
  EXPECT_FALSE(LampNamed("oldPitchBendLamp")->Covered());
}

struct OptionCase {
  const char* on;
  int x, y;  // a point on the lamp
  bool initially;
};

class OptionLamps : public MainWindow, public ::testing::WithParamInterface<OptionCase> {};

// Two clicks must bring the lamp back to its first state. All six switches are then compared with
// those read at the start, so a click that left a lasting change in another option fails here.
TEST_P(OptionLamps, EachClickTurnsTheOptionOverAndOnlyThatOne) {
  const auto& c = GetParam();
  const auto before = window_->LampOptions();
  ASSERT_EQ(Lit(c.on), c.initially);
  ClickAt(c.x, c.y);
  EXPECT_EQ(Lit(c.on), !c.initially) << c.on;
  ClickAt(c.x, c.y);
  EXPECT_EQ(Lit(c.on), c.initially) << c.on;
  const auto after = window_->LampOptions();
  EXPECT_EQ(std::tie(after.StereoSound, after.PatchChanges, after.VolumeLevels, after.PitchBend, after.OldPitchBend,
                     after.DACSupport),
            std::tie(before.StereoSound, before.PatchChanges, before.VolumeLevels, before.PitchBend,
                     before.OldPitchBend, before.DACSupport));
}

// Each point lies inside its lamp's place in kLayout: (17, 40) falls in the stereo lamp's columns
// 10-24 and rows 34-46.
INSTANTIATE_TEST_SUITE_P(
    Lamps, OptionLamps,
    ::testing::Values(OptionCase{"stereoSoundLamp", 17, 40, true}, OptionCase{"patchChangesLamp", 17, 64, true},
                      OptionCase{"volumeLevelsLamp", 17, 88, false}, OptionCase{"pitchBendLamp", 159, 40, true},
                      OptionCase{"oldPitchBendLamp", 159, 64, false}, OptionCase{"dacSupportLamp", 159, 88, true}));

TEST_F(MainWindow, TheCoverTakesOldPitchBendClicksWhilePitchBendIsOff) {
  ClickAt(159, 64);  // old pitch bend on
  ASSERT_TRUE(Lit("oldPitchBendLamp"));
  ClickAt(159, 40);  // pitch bend off: the cover appears
  EXPECT_FALSE(Lit("pitchBendLamp"));
  EXPECT_TRUE(LampNamed("oldPitchBendLamp")->Covered());
  // Three clicks, not two: an odd number would leave the lamp unlit if they reached it, while an
  // even number would cancel out and hide the mistake.
  ClickAt(159, 64);  // swallowed
  ClickAt(159, 64);
  ClickAt(159, 64);
  EXPECT_TRUE(Lit("oldPitchBendLamp"));
  // Pitch bend gates the old style: with it off the result is Off, even though the covered lamp is
  // still lit.
  EXPECT_EQ(velmora::convert::Options::FromBasic(window_->LampOptions()).Pitch, velmora::convert::PitchFollow::Off);
  ClickAt(159, 40);  // pitch bend on: the lamp is back as it was
  EXPECT_TRUE(Lit("pitchBendLamp"));
  EXPECT_FALSE(LampNamed("oldPitchBendLamp")->Covered());
  EXPECT_TRUE(Lit("oldPitchBendLamp"));
}

TEST_F(MainWindow, TheTwoLowestRowsOfTheVolumeLevelsOffPictureStayClickable) {
  // Row 80 belongs to the On picture only. While the lamp is unlit, the Off picture alone takes
  // clicks, and it starts at row 82.
  ClickAt(17, 80);  // above the Off picture: nothing to click yet
  ASSERT_FALSE(Lit("volumeLevelsLamp"));
  ClickAt(17, 85);
  ASSERT_TRUE(Lit("volumeLevelsLamp"));
  // Rows 93 and 94 lie below the lit lamp (80-92) on the Off picture (82-94).
  ClickAt(17, 93);
  EXPECT_TRUE(Lit("volumeLevelsLamp"));
  ClickAt(17, 94);
  EXPECT_TRUE(Lit("volumeLevelsLamp"));
  // Row 92 is the last of the On picture, 80 + 13 - 1, so this click does turn the lamp off.
  ClickAt(17, 92);  // the On picture itself
  EXPECT_FALSE(Lit("volumeLevelsLamp"));
}

TEST_F(MainWindow, ClicksOnPicturesWithoutHandlersDoNothing) {
  const bool stereo = Lit("stereoSoundLamp");
  ClickAt(100, 130);  // background
  ClickAt(50, 10);    // title bar
  EXPECT_EQ(Lit("stereoSoundLamp"), stereo);
  EXPECT_TRUE(messages_.empty());
  EXPECT_EQ(ends_, 0);
}

TEST_F(MainWindow, DraggingTheTitleBarWithTheLeftButtonMovesTheWindow) {
  const QPoint start = window_->pos();
  QTest::mousePress(Handle(), Qt::LeftButton, {}, QPoint(50, 10));
  EXPECT_EQ(window_->GrabPoint(), QPointF(50, 10));
  QTest::mouseMove(Handle(), QPoint(70, 25));
  // The window moves by the pointer's distance from the grab point: (70, 25) - (50, 10) = (20,
  // 15).
  EXPECT_EQ(window_->pos(), start + QPoint(20, 15));
  // After the move the pointer is over the grab point again, so in window coordinates the release
  // is at (50, 10).
  QTest::mouseRelease(Handle(), Qt::LeftButton, {}, QPoint(50, 10));
}

TEST_F(MainWindow, LeftAndRightTogetherDoNotDragButARightPressRecordsTheGrabPoint) {
  const QPoint start = window_->pos();
  QTest::mousePress(Handle(), Qt::RightButton, {}, QPoint(30, 5));
  EXPECT_EQ(window_->GrabPoint(), QPointF(30, 5));
  // The right button is still held here, so the move that follows has both buttons down, and a
  // drag needs the left one alone.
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
  // Taken before the press: a press on one of these places must not even record a new grab point.
  const QPointF grab = window_->GrabPoint();
  const QPoint at = GetParam().at;
  QTest::mousePress(Handle(), Qt::LeftButton, {}, at);
  QTest::mouseMove(Handle(), at + QPoint(25, 20));
  EXPECT_EQ(window_->pos(), start) << GetParam().where;
  EXPECT_EQ(window_->GrabPoint(), grab) << GetParam().where;
  // Release away from the control, so that no click is made.
  QTest::mouseRelease(Handle(), Qt::LeftButton, {}, at + QPoint(25, 20));
}

// The background strip is at y 22, which lies in the title bar's rows 0-23 but also in the
// panel's, which start at 20. The panel is stacked higher and takes the press.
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
  // Restored first, so that the close button can be clicked. The recorded end does not close the
  // window, which is why ends_ can be read afterwards.
  window_->showNormal();
  EXPECT_EQ(ends_, 0);
  ClickAt(287, 12);
  EXPECT_EQ(ends_, 1);
}

}  // namespace
