// The table every front end reads the options from: each entry wired to the
// setting it names, and the rules between options as the help states them.
#include <gtest/gtest.h>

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
  // Starts from the defaults and applies the options in the order listed, so tests can vary that
  // order.
  Choices choices;
  for (const std::string& option : options) {
    const auto equals = option.find('=');
    // Without an '=', find returns npos and substr takes the whole text. "bend-range=5" splits
    // into the name "bend-range" and the value "5".
    const OptionEntry& entry = Entry(option.substr(0, equals));
    if (entry.Form == OptionForm::Value) {
      // Take returns an empty string when it accepts the value, otherwise the reason for refusing
      // it.
      EXPECT_EQ(entry.Take(choices, option.substr(equals + 1)), "") << option;
    } else {
      // A bare name or "=on" turns the switch on; any other value turns it off.
      entry.Turn(choices, equals == std::string::npos || option.substr(equals + 1) == "on");
    }
  }
  // The choices are only what was asked for; Resolve works out what they imply for each other and
  // for the file layout.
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

TEST(OptionTable, WhatEachOptionTurnsOn) {
  EXPECT_EQ(Given({}).FileLayout, Layout::SingleTrack);
  EXPECT_EQ(Given({"split-channels"}).FileLayout, Layout::TrackPerChannel);
  EXPECT_EQ(Given({"tracks-with-notes"}).FileLayout, Layout::TrackPerPlayingChannel);
  // Song names, like the PSG drums below, bring a track per channel without split-channels being
  // given.
  EXPECT_EQ(Given({"song-names"}).FileLayout, Layout::TrackPerChannel);
  EXPECT_EQ(Given({"psg-drums"}).FileLayout, Layout::TrackPerChannel);
  // Exporting samples turns on the sample drums by itself.
  EXPECT_EQ(Given({"export-samples=/tmp"}).Settings.Drums, DrumSource::Samples);
  // One switch that stands for a whole set of choices, each checked below, including the layout
  // with tracks only for channels that play.
  const Resolved sequencer = Given({"sequencer"});
  EXPECT_EQ(sequencer.FileLayout, Layout::TrackPerPlayingChannel);
  EXPECT_EQ(sequencer.Settings.Drums, DrumSource::Samples);
  EXPECT_EQ(sequencer.Settings.Psg, PsgNotes::Audible);
  EXPECT_TRUE(sequencer.Settings.SettledNotes && sequencer.Settings.SongNames && sequencer.Settings.Dynamics &&
              sequencer.Settings.PsgDrums);
  EXPECT_EQ(sequencer.Settings.BendRange, 12);
  EXPECT_EQ(sequencer.Settings.Tempo.Source, TempoSource::Auto);
  // A tempo or a bend range given with it is kept.
  EXPECT_EQ(Given({"sequencer", "bend-range=5"}).Settings.BendRange, 5);
  // Here the tempo comes before the switch, while the bend range above comes after it: a given
  // value holds in either order.
  EXPECT_EQ(Given({"tempo=120", "sequencer"}).Settings.Tempo.Source, TempoSource::Fixed);
  // The switches resolve as the window's lamps do.
  EXPECT_EQ(Given({"pitch-bend=off", "old-pitch-bend"}).Settings.Pitch, velmora::convert::PitchFollow::Off);
  EXPECT_EQ(Given({"stereo-sound=off"}).Settings.Stereo, velmora::convert::StereoSound::Off);
}

TEST(OptionTable, AnOptionGivenThatDoesNothingIsWarnedOf) {
  struct Case {
    std::vector<std::string> options;
    // The names counted as given by the user, passed apart from the choices because a switch can
    // be set without having been given.
    std::vector<std::string_view> given;
    std::vector<std::string> warnings;
  };
  // The first two cases have the same choices and differ only in what was given, which decides
  // whether a warning appears. With the sequencer switch the warning names the sample drums, which
  // that switch turned on. Turning dac-support off beside sample drums warns of nothing.
  const std::vector<Case> cases{
      {{"pitch-bend=off", "old-pitch-bend"}, {"pitch-bend", "old-pitch-bend"},
       {"--old-pitch-bend does nothing with --no-pitch-bend"}},
      // Only when it is given: the lamps' own state warns of nothing.
      {{"pitch-bend=off", "old-pitch-bend"}, {"pitch-bend"}, {}},
      {{"stereo-sound=off"}, {"stereo-sound", "dac-support"}, {"--dac-support does nothing with --no-stereo-sound"}},
      {{"sequencer"}, {"sequencer", "dac-support"},
       {"--dac-support does nothing with --sample-drums, whose hits replace its own"}},
      {{"sample-drums", "dac-support=off"}, {"sample-drums", "dac-support"}, {}},
  };
  for (const Case& c : cases) {
    // The lists must match exactly, order included. The first option labels a failure, so a case
    // needs at least one.
    EXPECT_EQ(velmora::convert::IneffectiveOptions(Given(c.options), c.given), c.warnings) << c.options.front();
  }
}

}  // namespace
