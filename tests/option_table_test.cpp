// The table every front end reads the options from: each entry wired to the
// setting it names, and the rules between options as the help states them.
#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "convert/option_table.h"

namespace {

using velmora::convert::Choices;
using velmora::convert::ConversionOptions;
using velmora::convert::DrumSource;
using velmora::convert::OptionEntry;
using velmora::convert::OptionForm;
using velmora::convert::PsgNotes;
using velmora::convert::Resolve;
using velmora::convert::Resolved;
using velmora::convert::TempoSource;
using velmora::midi::Layout;

// Looks an option up by its name in the table; an unknown name throws, so a misspelling fails the
// test that made it.
const OptionEntry& Entry(std::string_view name) {
  for (const OptionEntry& entry : ConversionOptions()) {
    if (entry.Name == name) return entry;
  }
  throw std::invalid_argument(std::string(name));
}

// The choices with each option named turned on, or given its value after '='.
Resolved Given(const std::vector<std::string>& options) {
  Choices choices;
  for (const std::string& option : options) {
    const auto equals = option.find('=');
    const OptionEntry& entry = Entry(option.substr(0, equals));
    if (entry.Form == OptionForm::Value) {
      EXPECT_EQ(entry.Take(choices, option.substr(equals + 1)), "") << option;
    } else {
      const bool on = equals == std::string::npos || option.substr(equals + 1) == "on";
      entry.Turn(choices, on);
      // As the command line gives --no-NAME.
      if (!on) choices.TurnedOff.push_back(entry.Name);
    }
  }
  return Resolve(choices);
}

TEST(OptionTable, EachSwitchTurnsTheSettingItTellsOfAndNoOther) {
  std::set<std::string_view> names;
  for (const OptionEntry& entry : ConversionOptions()) {
    EXPECT_TRUE(names.insert(entry.Name).second) << entry.Name << " is listed twice";
    EXPECT_FALSE(entry.Help.empty()) << entry.Name;
    if (entry.Form == OptionForm::Value) {
      EXPECT_NE(entry.Take, nullptr) << entry.Name;
      continue;
    }
    // One of the two passes asks for the state the switch already has by default, the other for
    // the opposite, so both directions are tried whatever the default.
    for (const bool on : {true, false}) {
      Choices choices;
      entry.Turn(choices, on);
      EXPECT_EQ(entry.IsOn(choices), on) << entry.Name;
      // Turned back to where the defaults have it, nothing else is left changed.
      entry.Turn(choices, entry.IsOn(Choices{}));
      // Comparing the whole of the choices, not just this switch, exposes an entry that also
      // changed some other setting.
      EXPECT_TRUE(choices == Choices{}) << entry.Name;
    }
  }
}

TEST(OptionTable, EachValueTakesItsSamplesAndRefusesOthersSayingWhy) {
  for (const OptionEntry& entry : ConversionOptions()) {
    if (entry.Form != OptionForm::Value) continue;
    for (const std::string_view sample : entry.Samples) {
      if (sample.empty()) continue;
      // Fresh for each sample, so a change left by one cannot hide that the next does nothing. A
      // sample equal to the default would fail below.
      Choices choices;
      EXPECT_EQ(entry.Take(choices, sample), "") << entry.Name << " " << sample;
      EXPECT_FALSE(choices == Choices{}) << entry.Name << " " << sample << " changed nothing";
    }
  }
  // Shared by both refused values: the comparison at the end shows that neither left a trace.
  Choices choices;
  // 25 is one above the top of the range.
  EXPECT_EQ(Entry("bend-range").Take(choices, "25"), "'25' is not a whole number of semitones from 1 to 24");
  EXPECT_EQ(Entry("tempo").Take(choices, "fast"), "'fast' is neither 'auto' nor a tempo from 20 to 400 BPM");
  EXPECT_TRUE(choices == Choices{});
}

// A front end that shows a value reads back what was taken, so that a value
// kept and given again is the same option.
TEST(OptionTable, EachValueReadsBackAsItWasTaken) {
  const std::string folder = std::filesystem::temp_directory_path() / "velmora-option-table";
  for (const OptionEntry& entry : ConversionOptions()) {
    if (entry.Form != OptionForm::Value) continue;
    ASSERT_NE(entry.ValueOf, nullptr) << entry.Name;
    EXPECT_EQ(entry.ValueOf(Choices{}), "") << entry.Name << " is given by default";
    std::vector<std::string> values(entry.Samples.begin(), entry.Samples.end());
    // A folder has no samples to try: a folder's own path stands for them.
    EXPECT_EQ(entry.Folder, values.front().empty()) << entry.Name;
    if (entry.Folder) values = {folder, folder + " with spaces/and below"};
    for (const std::string& value : values) {
      if (value.empty()) continue;
      Choices choices;
      ASSERT_EQ(entry.Take(choices, value), "") << entry.Name << " " << value;
      EXPECT_EQ(entry.ValueOf(choices), value) << entry.Name;
      Choices again;
      ASSERT_EQ(entry.Take(again, entry.ValueOf(choices)), "") << entry.Name;
      EXPECT_TRUE(again == choices) << entry.Name << " " << value;
    }
  }
}

TEST(OptionTable, WhatEachOptionTurnsOn) {
  EXPECT_EQ(Given({}).FileLayout, Layout::SingleTrack);
  EXPECT_EQ(Given({"split-channels"}).FileLayout, Layout::TrackPerChannel);
  EXPECT_EQ(Given({"tracks-with-notes"}).FileLayout, Layout::TrackPerPlayingChannel);
  EXPECT_EQ(Given({"song-names"}).FileLayout, Layout::TrackPerChannel);
  EXPECT_EQ(Given({"psg-drums"}).FileLayout, Layout::TrackPerChannel);
  EXPECT_EQ(Given({"export-samples=/tmp"}).Options.Drums, DrumSource::Samples);
  const Resolved sequencer = Given({"sequencer"});
  EXPECT_EQ(sequencer.FileLayout, Layout::TrackPerPlayingChannel);
  EXPECT_EQ(sequencer.Options.Drums, DrumSource::Samples);
  EXPECT_EQ(sequencer.Options.Psg, PsgNotes::Audible);
  EXPECT_TRUE(sequencer.Options.SettledNotes && sequencer.Options.SongNames && sequencer.Options.Dynamics &&
              sequencer.Options.PsgDrums);
  EXPECT_EQ(sequencer.Options.BendRange, 12);
  EXPECT_EQ(sequencer.Options.Tempo.Source, TempoSource::Auto);
  // A tempo or a bend range given with it is kept.
  EXPECT_EQ(Given({"sequencer", "bend-range=5"}).Options.BendRange, 5);
  EXPECT_EQ(Given({"tempo=120", "sequencer"}).Options.Tempo.Source, TempoSource::Fixed);
  // The switches resolve as the window's lamps do.
  EXPECT_EQ(Given({"pitch-bend=off", "old-pitch-bend"}).Options.Pitch, velmora::convert::PitchFollow::Off);
  EXPECT_EQ(Given({"stereo-sound=off"}).Options.Stereo, velmora::convert::StereoSound::Off);
}

// Every part --sequencer turns on can be turned off after it, and an
// option turned off by name stays off whatever else would turn it on.
TEST(OptionTable, AFlagTurnedOffByNameStaysOff) {
  const Resolved sequencer = Given({"sequencer"});
  struct Case {
    std::string off;
    bool (*on)(const Resolved&);
  };
  const std::vector<Case> cases{
      {"gm-programs", [](const Resolved& r) { return r.Options.GmPrograms; }},
      {"settled-notes", [](const Resolved& r) { return r.Options.SettledNotes; }},
      {"song-names", [](const Resolved& r) { return r.Options.SongNames; }},
      {"dynamics", [](const Resolved& r) { return r.Options.Dynamics; }},
      {"psg-drums", [](const Resolved& r) { return r.Options.PsgDrums; }},
      {"loop-markers", [](const Resolved& r) { return r.Options.LoopMarkers; }},
      {"sample-drums", [](const Resolved& r) { return r.Options.Drums == DrumSource::Samples; }},
      {"psg-audible-notes", [](const Resolved& r) { return r.Options.Psg == PsgNotes::Audible; }},
      {"tracks-with-notes", [](const Resolved& r) { return r.FileLayout == Layout::TrackPerPlayingChannel; }},
      {"split-channels", [](const Resolved& r) { return r.FileLayout != Layout::SingleTrack; }},
  };
  for (const Case& c : cases) {
    ASSERT_TRUE(c.on(sequencer)) << c.off;
    const Resolved without = Given({"sequencer", c.off + "=off"});
    EXPECT_FALSE(c.on(without)) << c.off;
    // Everything else --sequencer gives stays.
    EXPECT_EQ(without.Options.BendRange, 12) << c.off;
    EXPECT_EQ(without.Options.Tempo.Source, TempoSource::Auto) << c.off;
    for (const Case& other : cases) {
      if (other.off == c.off || (c.off == "split-channels" && other.off == "tracks-with-notes")) continue;
      EXPECT_TRUE(other.on(without)) << "--no-" << c.off << " turned off " << other.off;
    }
  }
  // The last word on the command line is the one taken: off by name, then on again.
  EXPECT_TRUE(Given({"sequencer", "gm-programs"}).Options.GmPrograms);
  EXPECT_FALSE(Given({"export-instruments=/tmp", "gm-programs=off"}).Options.GmPrograms);
  EXPECT_EQ(Given({"export-samples=/tmp", "sample-drums=off"}).Options.Drums, DrumSource::StereoWrites);
}

TEST(OptionTable, AnOptionGivenThatDoesNothingIsWarnedOf) {
  struct Case {
    std::vector<std::string> options;
    std::vector<std::string_view> given;
    std::vector<std::string> warnings;
  };
  const std::vector<Case> cases{
      {{"pitch-bend=off", "old-pitch-bend"}, {"pitch-bend", "old-pitch-bend"},
       {"--old-pitch-bend does nothing with --no-pitch-bend"}},
      // Only when it is given: the lamps' own state warns of nothing.
      {{"pitch-bend=off", "old-pitch-bend"}, {"pitch-bend"}, {}},
      {{"stereo-sound=off"}, {"stereo-sound", "dac-support"}, {"--dac-support does nothing with --no-stereo-sound"}},
      {{"sequencer"}, {"sequencer", "dac-support"},
       {"--dac-support does nothing with --sample-drums, whose hits replace its own"}},
      {{"sample-drums", "dac-support=off"}, {"sample-drums", "dac-support"}, {}},
      {{"export-samples=/tmp", "sample-drums=off"}, {"export-samples", "sample-drums"},
       {"--export-samples does nothing with --no-sample-drums"}},
      {{"export-instruments=/tmp", "gm-programs=off"}, {"export-instruments", "gm-programs"},
       {"--export-instruments does nothing with --no-gm-programs"}},
      {{"tracks-with-notes", "split-channels=off"}, {"tracks-with-notes", "split-channels"},
       {"--tracks-with-notes does nothing with --no-split-channels"}},
      {{"song-names", "split-channels=off"}, {"song-names", "split-channels"},
       {"--song-names does nothing with --no-split-channels: a file of one track has no first track of names"}},
      // Turned off by the option's own --no- form, nothing is left to do nothing.
      {{"sequencer", "split-channels=off"}, {"sequencer", "split-channels"}, {}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(velmora::convert::IneffectiveOptions(Given(c.options), c.given), c.warnings) << c.options.front();
  }
}

}  // namespace
