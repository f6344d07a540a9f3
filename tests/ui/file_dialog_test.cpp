/*
 * Drives the open and save dialogs through their real modal loops and checks the path they return.
 * Since exec() blocks, each test queues its steps with WhenDialogOpens before it calls Open or
 * Save; the steps then run inside the dialog's loop and hand results back through captured locals.
 * Message boxes work the same way one level deeper: Answer is queued before the accept() that
 * raises the box. The fixture gives each test a fresh folder and a shown owner window.
 */
#include "ui/file_dialog.h"

#include <gtest/gtest.h>

#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <array>
#include <filesystem>
#include <functional>
#include <map>

#include "tests/test_support.h"
namespace {

using namespace velmora::test;
using velmora::ui::FileDialog;

// Waits for a modal widget of type T to come up and returns it, or null.
template <typename T>
T* WaitForModal(int timeoutMs = 5000) {
  T* found = nullptr;
  (void)QTest::qWaitFor(
      [&] {
        // The cast gives null for a modal widget of another type, so the wait goes on until a T is
        // active or the time runs out.
        found = qobject_cast<T*>(QApplication::activeModalWidget());
        return found != nullptr;
      },
      timeoutMs);
  return found;
}

// Runs `steps` against the dialog once it is up, while the dialog's own loop runs.
void WhenDialogOpens(std::function<void(FileDialog*)> steps) {
  // The zero timer fires only once an event loop runs, which is the one exec() starts in Run.
  // `steps` is captured by copy because this function has returned by then. What the steps
  // themselves capture by reference stays alive, as the test is blocked in Open or Save.
  QTimer::singleShot(0, [steps] {
    FileDialog* dialog = WaitForModal<FileDialog>();
    ASSERT_NE(dialog, nullptr);
    steps(dialog);
  });
}

void Type(FileDialog* dialog, const QString& name) {
  // This is the object name Qt gives the name field of its own dialog, so the lookup depends on
  // the native dialog being off.
  auto* edit = dialog->findChild<QLineEdit*>("fileNameEdit");
  ASSERT_NE(edit, nullptr);
  edit->setText(name);
}

// Answers the message box the dialog raises with `button`; returns its text.
QString Answer(QMessageBox::StandardButton button) {
  QMessageBox* box = WaitForModal<QMessageBox>();
  if (box == nullptr) return {};
  // The text is read before the click, because the click closes the box and its owner may then
  // destroy it.
  const QString text = box->text();
  box->button(button)->click();
  return text;
}

class Dialogs : public ::testing::Test {
 protected:
  void SetUp() override {
    dir = QString::fromStdString(TempDir("dialog"));
    owner.resize(200, 100);
    owner.show();
  }

  // Runs the window's dialog in `folder`; the chosen path, or empty when cancelled.
  std::string Run(std::unique_ptr<FileDialog> dialog, const QString& folder) {
    dialog->setDirectory(folder);
    if (dialog->exec() != QDialog::Accepted) return {};
    return dialog->ChosenPath().toStdString();
  }
  std::string Open() { return Run(velmora::ui::MakeOpenDialog(&owner), dir); }
  std::string Save(const QString& folder) { return Run(velmora::ui::MakeSaveDialog(&owner), folder); }
  std::string Save() { return Save(dir); }

  QWidget owner;
  QString dir;
};

TEST_F(Dialogs, TheOpenDialogShowsItsTitleAndFilterAndAppendsTheDefaultExtension) {
  WriteFile(dir.toStdString() + "/song.gym", {});
  WriteFile(dir.toStdString() + "/other.gymx", {});
  WriteFile(dir.toStdString() + "/tune.mid", {});
  int shownFiles = -1;
  WhenDialogOpens([&](FileDialog* dialog) {
    EXPECT_EQ(dialog->windowTitle(), "select a .gym file to convert");
    EXPECT_TRUE(dialog->testOption(QFileDialog::DontUseNativeDialog));
    EXPECT_EQ(dialog->fileMode(), QFileDialog::ExistingFile);
    EXPECT_EQ(dialog->acceptMode(), QFileDialog::AcceptOpen);
    EXPECT_EQ(dialog->parentWidget(), &owner);
    EXPECT_NE(dialog->windowModality(), Qt::NonModal);
    EXPECT_EQ(dialog->findChild<QComboBox*>("fileTypeCombo")->currentText(), "genecyst ym2612 log files (*.gym)");
    auto* types = dialog->findChild<QComboBox*>("fileTypeCombo");
    ASSERT_EQ(types->count(), 3);
    EXPECT_EQ(types->currentIndex(), 0);
    EXPECT_EQ(types->itemText(1), "VGM files (*.vgm *.vgz)");
    EXPECT_EQ(types->itemText(2), "All files (*)");
    // The pattern *.gym* admits other.gymx and keeps tune.mid out.
    auto* view = dialog->findChild<QAbstractItemView*>("listView");
    (void)QTest::qWaitFor([&] { return view->model()->rowCount(view->rootIndex()) == 2; }, 3000);
    // The file model fills in the background, hence the wait above. Its result is dropped because
    // the count stored here is checked after the dialog closes.
    shownFiles = view->model()->rowCount(view->rootIndex());
    Type(dialog, "song");
    dialog->accept();
  });
  EXPECT_EQ(Open(), dir.toStdString() + "/song.gym");
  EXPECT_EQ(shownFiles, 2);
}

TEST_F(Dialogs, TheOpenDialogOffersVgmFilesAndAllFilesToo) {
  for (const char* name : {"song.gym", "tune.vgm", "packed.vgz", "notes.txt"})
    WriteFile(dir.toStdString() + "/" + name, {});
  std::map<QString, int> shown;
  WhenDialogOpens([&](FileDialog* dialog) {
    auto* view = dialog->findChild<QAbstractItemView*>("listView");
    auto* types = dialog->findChild<QComboBox*>("fileTypeCombo");
    for (int index : {1, 2}) {
      dialog->selectNameFilter(dialog->nameFilters().at(index));
      // The VGM filter admits tune.vgm and packed.vgz, which makes 2; the all-files filter shows
      // all 4 files written above.
      const int expected = index == 1 ? 2 : 4;
      (void)QTest::qWaitFor([&] { return view->model()->rowCount(view->rootIndex()) == expected; }, 3000);
      shown[types->itemText(index)] = view->model()->rowCount(view->rootIndex());
    }
    dialog->reject();
  });
  EXPECT_EQ(Open(), "");
  EXPECT_EQ(shown["VGM files (*.vgm *.vgz)"], 2);
  EXPECT_EQ(shown["All files (*)"], 4);
}

TEST_F(Dialogs, TheOpenDialogTakesOnlyAnExistingFile) {
  QString warning;
  bool stillOpen = false;
  WhenDialogOpens([&](FileDialog* dialog) {
    Type(dialog, "missing.gym");
    // accept() does not return while the warning box is up, so the answer has to be queued first;
    // it runs inside the box's own loop.
    QTimer::singleShot(0, [&] { warning = Answer(QMessageBox::Ok); });
    dialog->accept();
    stillOpen = dialog->isVisible();
    dialog->reject();
  });
  // The path is empty after reject() in any case, so it is stillOpen and the warning that show the
  // file was refused.
  EXPECT_EQ(Open(), "");
  EXPECT_TRUE(stillOpen);
  EXPECT_TRUE(warning.contains("was not found")) << warning.toStdString();
}

TEST_F(Dialogs, CancelChoosesNothing) {
  WhenDialogOpens([](FileDialog* dialog) { dialog->reject(); });
  EXPECT_EQ(Save(), "");
}

// A save dialog asks only before replacing a file that is there.
TEST_F(Dialogs, TheSaveDialogTakesANewFileWithoutAQuestion) {
  WhenDialogOpens([&](FileDialog* dialog) {
    EXPECT_EQ(dialog->windowTitle(), "select or create a .mid output file ");
    EXPECT_EQ(dialog->acceptMode(), QFileDialog::AcceptSave);
    EXPECT_EQ(dialog->findChild<QComboBox*>("fileTypeCombo")->currentText(), "standard midi files (*.mid)");
    Type(dialog, "New");
    // No Answer is queued here: if the dialog did ask a question, accept() would stay in the box's
    // loop with nobody to click.
    dialog->accept();
  });
  EXPECT_EQ(Save(), dir.toStdString() + "/New.mid");
}

TEST_F(Dialogs, TheSaveDialogAsksBeforeReplacingAndNoKeepsItOpen) {
  WriteFile(dir.toStdString() + "/old.mid", {1});
  QString first, second;
  bool openAfterNo = false;
  WhenDialogOpens([&](FileDialog* dialog) {
    Type(dialog, "old.mid");
    QTimer::singleShot(0, [&] { first = Answer(QMessageBox::No); });
    dialog->accept();
    openAfterNo = dialog->isVisible();
    // Each accept() raises its own box and needs its own queued answer. After No the dialog is
    // still running, so the same name can be accepted again, this time with Yes.
    QTimer::singleShot(0, [&] { second = Answer(QMessageBox::Yes); });
    dialog->accept();
  });
  EXPECT_EQ(Save(), dir.toStdString() + "/old.mid");
  EXPECT_TRUE(openAfterNo);
  EXPECT_TRUE(first.contains("'old.mid' already exists")) << first.toStdString();
  EXPECT_EQ(second, first);
}

TEST_F(Dialogs, TheSaveDialogTakesOnlyAnExistingFolder) {
  QString warning;
  WhenDialogOpens([&](FileDialog* dialog) {
    Type(dialog, dir + "/nowhere/out.mid");
    QTimer::singleShot(0, [&] { warning = Answer(QMessageBox::Ok); });
    dialog->accept();
    // The refused path leaves the dialog open, so reject() is needed to end exec() and let Save
    // return.
    dialog->reject();
  });
  EXPECT_EQ(Save(), "");
  EXPECT_TRUE(warning.contains("does not exist")) << warning.toStdString();
}

TEST_F(Dialogs, APathOfAnyLengthTheSystemAllowsIsAccepted) {
  // The loop adds whole 24-character folder names, so the path ends at 600 to 623 characters while
  // each name stays short. The folders must be created, as the dialog refuses a missing one.
  std::string deep = dir.toStdString();
  while (deep.size() < 600) deep += "/folder-with-a-long-name";
  std::filesystem::create_directories(deep);
  WhenDialogOpens([&](FileDialog* dialog) {
    Type(dialog, "x.mid");
    dialog->accept();
  });
  EXPECT_EQ(Save(QString::fromStdString(deep)), deep + "/x.mid");
}

}  // namespace
