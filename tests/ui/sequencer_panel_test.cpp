// The settings of the file for sequencers: every option the table gives that
// file, ticked as it resolves, refusing what the option refuses, kept between runs.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSettings>
#include <QTest>

#include "convert/option_table.h"
#include "tests/test_support.h"
#include "ui/sequencer_panel.h"
#include "ui/sequencer_settings.h"

namespace {

using velmora::convert::Choices;
using velmora::convert::ConversionOptions;
using velmora::convert::OptionEntry;
using velmora::convert::OptionForm;
using velmora::ui::SequencerPanel;
using velmora::ui::SequencerSettings;

// The panel shown, as a user sees it before touching anything.
class Panel : public ::testing::Test {
 protected:
  // Brings up a panel with the given settings, or with none. The callback standing in for the
  // folder dialog reads chosen_ when it is called, so a test may set the answer after Open. A
  // failed ASSERT here leaves only Open itself; the test body goes on.
  void Open(SequencerSettings settings = {}) {
    panel_ = std::make_unique<SequencerPanel>(nullptr, std::move(settings),
                                              [this](QWidget*, const QString&, const QString&) { return chosen_; });
    panel_->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(panel_.get()));
  }
  template <typename Widget>
  Widget* Find(const std::string& name) {
    // Looks a widget up by object name and type together, so a name that exists with another type
    // also gives null. The EXPECT records the failure but does not stop the test, and callers that
    // use the result at once rely on the name being right.
    auto* widget = panel_->findChild<Widget*>(QString::fromStdString(name));
    EXPECT_NE(widget, nullptr) << name;
    return widget;
  }
  // An empty string means either that the note is hidden or that it has no text. isVisible() is
  // true only while the parents are shown too, which is why Open shows the panel first.
  QString Note(const std::string& name) {
    auto* note = Find<QLabel>(name + "/note");
    return note != nullptr && note->isVisible() ? note->text() : QString();
  }
  // Sends key events rather than setting the text, so the edit signals fire as they do for a user.
  // The old text is deleted in a step of its own, so that typing "" still empties the field.
  void Type(const std::string& name, const QString& text) {
    auto* edit = Find<QLineEdit>(name);
    edit->selectAll();
    QTest::keyClick(edit, Qt::Key_Delete);
    QTest::keyClicks(edit, text);
  }
  bool OkEnabled() { return panel_->findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Ok)->isEnabled(); }

  std::unique_ptr<SequencerPanel> panel_;
  // What the next press of a "choose" button returns; with no value set, the callback hands back
  // an empty optional.
  std::optional<QString> chosen_;
};

TEST_F(Panel, ListsEveryOptionOfTheFileForSequencersWithItsHelpAndTickedAsItResolves) {
  Open();
  Choices sequencer;
  sequencer.Sequencer = true;
  // Resolving fills in what the sequencer choice alone implies. The same resolved choices then
  // give the expected ticks and placeholders below, so the test keeps no second list of defaults.
  const Choices resolved = velmora::convert::Resolve(sequencer).Given;
  std::size_t listed = 0;
  for (const OptionEntry& entry : ConversionOptions()) {
    // Name is converted by pointer and length, so nothing here depends on a terminating zero.
    const QString name = QString::fromUtf8(entry.Name.data(), static_cast<qsizetype>(entry.Name.size()));
    // Searched as a plain QWidget because the kind of widget depends on the option's form: a check
    // box for flags and folders, a line edit for other values.
    auto* shown = panel_->findChild<QWidget*>(name);
    // The lamps have their own place, and the file type is the sequencer file itself.
    if (entry.Form == OptionForm::Toggle || entry.Name == "sequencer") {
      EXPECT_EQ(shown, nullptr) << entry.Name;
      continue;
    }
    ASSERT_NE(shown, nullptr) << entry.Name;
    ++listed;
    auto* help = panel_->findChild<QLabel*>(name + "/help");
    ASSERT_NE(help, nullptr) << entry.Name;
    EXPECT_TRUE(help->text().contains(QString::fromUtf8(entry.Help.data(), static_cast<qsizetype>(entry.Help.size()))))
        << entry.Name;
    if (entry.Form == OptionForm::Flag) {
      auto* tick = qobject_cast<QCheckBox*>(shown);
      ASSERT_NE(tick, nullptr) << entry.Name;
      // The tick shows the resolved state, not merely what was asked for, so a flag that the
      // sequencer choice turns on is expected ticked before any click.
      EXPECT_EQ(tick->isChecked(), entry.IsOn(resolved)) << entry.Name;
    } else if (entry.Folder) {
      // Not written until ticked; then beside the MIDI file unless a folder is named.
      EXPECT_FALSE(qobject_cast<QCheckBox*>(shown)->isChecked()) << entry.Name;
      EXPECT_EQ(Find<QLineEdit>(std::string(entry.Name) + "/folder")->placeholderText(), "beside the MIDI file");
    } else {
      // A value not given shows what the file has without it.
      const std::string has = entry.ValueOf(resolved);
      EXPECT_EQ(qobject_cast<QLineEdit*>(shown)->placeholderText().toStdString(),
                has.empty() ? std::string(entry.ValueName) : has)
          << entry.Name;
    }
  }
  // Guards the loop itself: with an empty table, or with every entry skipped as a lamp, the checks
  // above would pass without looking at anything.
  EXPECT_GT(listed, 10u);
  EXPECT_TRUE(OkEnabled());
}

TEST_F(Panel, WhatAnOptionTurnsOnOrExcludesShowsAsTheUserTicks) {
  Open();
  // This option starts out on, so the first click turns it off and Settings() records its name in
  // TurnedOff.
  Find<QCheckBox>("split-channels")->click();
  EXPECT_FALSE(Find<QCheckBox>("split-channels")->isChecked());
  EXPECT_TRUE(Note("tracks-with-notes").contains("does nothing with --no-split-channels")) << Note("tracks-with-notes").toStdString();
  EXPECT_EQ(panel_->Settings().TurnedOff, (std::set<std::string>{"split-channels"}));
  // The second click brings the option back to its default. A choice equal to the default is not
  // recorded, so the settings compare equal to empty ones again.
  Find<QCheckBox>("split-channels")->click();
  EXPECT_TRUE(Note("tracks-with-notes").isEmpty());
  EXPECT_TRUE(panel_->Settings() == SequencerSettings{});

  // A folder of voices needs the programs; turned off, the panel says so.
  Find<QCheckBox>("gm-programs")->click();
  // Ticked with no folder named, the option is kept under its name with an empty value. That
  // differs from being absent, which means it is not written at all.
  Find<QCheckBox>("export-instruments")->click();
  EXPECT_TRUE(Note("export-instruments").contains("does nothing with --no-gm-programs"));
  EXPECT_EQ(panel_->Settings().Values, (std::map<std::string, std::string>{{"export-instruments", ""}}));
  // The samples' folder turns the sample drums on again, unless they were turned off by name.
  Find<QCheckBox>("sample-drums")->click();
  // sample-drums was clicked off just before, so its name is in TurnedOff, and that explicit
  // choice wins over what export-samples would turn on.
  Find<QCheckBox>("export-samples")->click();
  EXPECT_FALSE(Find<QCheckBox>("sample-drums")->isChecked());
  EXPECT_TRUE(Note("export-samples").contains("does nothing with --no-sample-drums"));
  // Turning the drums on again removes their name from TurnedOff and clears the note, which leaves
  // only gm-programs from the earlier click.
  Find<QCheckBox>("sample-drums")->click();
  EXPECT_TRUE(Note("export-samples").isEmpty());
  EXPECT_EQ(panel_->Settings().TurnedOff, (std::set<std::string>{"gm-programs"}));
}

TEST_F(Panel, AValueTheOptionRefusesSaysWhyAndCannotBeTaken) {
  Open();
  Type("tempo", "fast");
  EXPECT_EQ(Note("tempo").toStdString(), "'fast' is neither 'auto' nor a tempo from 20 to 400 BPM");
  EXPECT_FALSE(OkEnabled());
  // While the text is refused, the value stays out of Settings(), so a caller never receives
  // "fast" as a tempo.
  EXPECT_FALSE(panel_->Settings().Values.contains("tempo"));
  Type("tempo", "132.5");
  EXPECT_TRUE(Note("tempo").isEmpty());
  EXPECT_TRUE(OkEnabled());
  // The tempo is valid by now, so it is this field alone that disables OK: one refused value is
  // enough.
  Type("loops", "100");
  EXPECT_FALSE(OkEnabled());
  Type("loops", "2");
  EXPECT_EQ(panel_->Settings().Values, (std::map<std::string, std::string>{{"loops", "2"}, {"tempo", "132.5"}}));
  // Emptied, the value is no longer given.
  Type("tempo", "");
  EXPECT_EQ(panel_->Settings().Values, (std::map<std::string, std::string>{{"loops", "2"}}));

  // A folder where a file is: refused once it is to be written.
  const std::string dir = velmora::test::TempDir("panel-folder");
  velmora::test::WriteFile(dir + "/file", {1});
  // Typing a folder also ticks the option's box, and only then is the path checked, since an
  // unticked folder is not written.
  Type("export-samples/folder", QString::fromStdString(dir + "/file"));
  EXPECT_TRUE(Find<QCheckBox>("export-samples")->isChecked());
  EXPECT_TRUE(Note("export-samples").endsWith("is not a folder")) << Note("export-samples").toStdString();
  EXPECT_FALSE(OkEnabled());
  // Chosen in the folder dialog instead.
  chosen_ = QString::fromStdString(dir);
  // The click runs the callback given in Open, which returns the path just put in chosen_. The new
  // path replaces the refused one, and OK is enabled again without further typing.
  Find<QPushButton>("export-samples/choose")->click();
  EXPECT_EQ(Find<QLineEdit>("export-samples/folder")->text().toStdString(), dir);
  EXPECT_TRUE(OkEnabled());
  EXPECT_EQ(panel_->Settings().Values.at("export-samples"), dir);
  // The defaults, as --sequencer alone gives them.
  panel_->findChild<QDialogButtonBox*>()->button(QDialogButtonBox::RestoreDefaults)->click();
  EXPECT_TRUE(panel_->Settings() == SequencerSettings{});
  EXPECT_FALSE(Find<QCheckBox>("export-samples")->isChecked());
}

TEST_F(Panel, OpensWithTheSettingsItIsGiven) {
  const SequencerSettings settings{.TurnedOn = {}, .TurnedOff = {"loop-markers"}, .Values = {{"bend-range", "2"}, {"export-instruments", "/tmp/v"}}};
  Open(settings);
  EXPECT_FALSE(Find<QCheckBox>("loop-markers")->isChecked());
  EXPECT_EQ(Find<QLineEdit>("bend-range")->text(), "2");
  EXPECT_TRUE(Find<QCheckBox>("export-instruments")->isChecked());
  EXPECT_EQ(Find<QLineEdit>("export-instruments/folder")->text(), "/tmp/v");
  // What goes in must come out: values given at the start read back the same as typed ones,
  // without a click or key press.
  EXPECT_TRUE(panel_->Settings() == settings);
}

TEST(SequencerSettings, KeptBetweenRunsWithoutTheOptionsTheTableNoLongerHas) {
  const std::string dir = velmora::test::TempDir("sequencer-settings");
  const QString file = QString::fromStdString(dir + "/kept.ini");
  // The empty export-samples value must survive the trip, since it means "ticked, no folder
  // named". The other path has a space in it, to check that the file keeps it whole.
  const SequencerSettings settings{.TurnedOn = {}, .TurnedOff = {"gm-programs", "psg-drums"},
                                   .Values = {{"tempo", "96"}, {"export-samples", ""}, {"export-instruments", dir + "/a b"}}};
  {
    // Each QSettings lives in a block of its own because its destructor writes pending changes to
    // the file; the next one then reads what is really stored there.
    QSettings kept(file, QSettings::IniFormat);
    velmora::ui::SaveSettings(settings, kept);
  }
  {
    QSettings kept(file, QSettings::IniFormat);
    EXPECT_TRUE(velmora::ui::LoadSettings(kept) == settings);
    // Saved again with less, nothing of before stays.
    velmora::ui::SaveSettings(SequencerSettings{.TurnedOn = {}, .TurnedOff = {"gm-programs"}, .Values = {}}, kept);
    kept.setValue("sequencer/values/no-such-option", "3");
    // Written past SaveSettings to imitate a file with stale entries. Being a known option is not
    // enough to be loaded from this list: "tempo" takes a value and "sequencer" is the file type
    // itself, and both must be dropped like the unknown flag.
    kept.setValue("sequencer/on", QStringList{"no-such-flag", "stereo-sound", "sequencer", "tempo"});
  }
  QSettings kept(file, QSettings::IniFormat);
  EXPECT_TRUE(velmora::ui::LoadSettings(kept) == (SequencerSettings{.TurnedOn = {}, .TurnedOff = {"gm-programs"}, .Values = {}}));
}

TEST(SequencerSettings, AppliedOnTopOfTheSequencerFile) {
  Choices choices;
  const SequencerSettings settings{.TurnedOn = {}, .TurnedOff = {"gm-programs"},
                                   .Values = {{"export-samples", ""}, {"loops", "3"}, {"tempo", "120"}}};
  // An empty string means that every setting was applied; otherwise the result is the message to
  // show.
  ASSERT_EQ(velmora::ui::ApplySettings(settings, "/songs/out", choices), "");
  const velmora::convert::Resolved resolved = velmora::convert::Resolve(choices);
  // Nothing in this test sets Sequencer or SoundingPitch, so finding both on shows that the
  // settings are laid over the sequencer defaults and do not replace them.
  EXPECT_TRUE(resolved.Given.Sequencer);
  EXPECT_FALSE(resolved.Options.GmPrograms);
  EXPECT_TRUE(resolved.Options.SoundingPitch);
  // The empty folder value becomes the second argument, the folder of the MIDI file.
  EXPECT_EQ(resolved.Given.ExportSamples, "/songs/out");
  EXPECT_EQ(resolved.Options.Loops, 3);
  EXPECT_EQ(resolved.Options.Tempo.Source, velmora::convert::TempoSource::Fixed);

  // A folder named relative to nothing in particular is beside the MIDI file too.
  Choices relative;
  ASSERT_EQ(velmora::ui::ApplySettings({.TurnedOn = {}, .TurnedOff = {}, .Values = {{"export-instruments", "voices"}}},
                                       "/songs/out", relative),
            "");
  EXPECT_EQ(relative.ExportInstruments, "/songs/out/voices");

  const std::string dir = velmora::test::TempDir("sequencer-apply");
  velmora::test::WriteFile(dir + "/taken", {1});
  Choices refused;
  // An absolute path is not joined to "/x". It names an existing file, so the call answers with
  // the option's name and the reason.
  EXPECT_EQ(velmora::ui::ApplySettings({.TurnedOn = {}, .TurnedOff = {}, .Values = {{"export-instruments", dir + "/taken"}}}, "/x", refused),
            "--export-instruments: '" + dir + "/taken' is not a folder");
}

}  // namespace
