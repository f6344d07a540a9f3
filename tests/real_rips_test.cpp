// Every real rip of the corpus converts into a clean file that leaves no
// note sounding, whole and split by channel.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>

#include "convert/convert.h"
#include "convert/option_table.h"
#include "tests/midi_reader.h"
#include "tests/test_support.h"

namespace {

using namespace velmora::test;

// The notes on at the end of the file, over all its tracks.
int NotesLeftSounding(const ReadMidi& midi) {
  std::vector<std::pair<std::uint64_t, Bytes>> events;
  for (const ReadTrack& track : midi.Tracks)
    for (const ReadEvent& event : track.Events) events.push_back({event.Time, event.Message});
  // Split files spread the notes over tracks, so the events are merged by time. The sort must be
  // stable: a note off and a note on of one key at the same time would otherwise swap, and the
  // count would be wrong.
  std::stable_sort(events.begin(), events.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  std::map<int, bool> sounding;
  for (const auto& [time, message] : events) {
    const int kind = message[0] & 0xF0;
    if (kind != 0x80 && kind != 0x90) continue;
    // Channel and key make one number, such as 13 * 128 + 60 = 1724 for key 60 on channel 13; keys
    // stay below 128, so no two pairs meet. The last event of a pair decides, so one note off ends
    // a key struck twice.
    sounding[(message[0] & 0x0F) * 128 + message[1]] = kind == 0x90 && message[2] > 0;
  }
  return static_cast<int>(std::count_if(sounding.begin(), sounding.end(), [](const auto& s) { return s.second; }));
}

TEST(RealRips, ConvertIntoCleanFilesThatEndEveryNote) {
  const std::vector<std::string> rips = RealRips(VELMORA_CORPUS_DIR);
  if (rips.empty()) GTEST_SKIP() << "no corpus at " << VELMORA_CORPUS_DIR;
  const std::string dir = TempDir("rips");
  for (const std::string& rip : rips) {
    const std::string stem = std::filesystem::path(rip).stem().string();
    for (const auto layout : {velmora::midi::Layout::SingleTrack, velmora::midi::Layout::TrackPerChannel}) {
      const bool split = layout == velmora::midi::Layout::TrackPerChannel;
      // The prefix keeps a rip's split file from overwriting its single-track one.
      const std::string output = dir + "/" + (split ? "split-" : "") + stem + ".mid";
      const Converted converted = ConvertFile(rip, output, {}, layout);
      ASSERT_TRUE(converted.Succeeded) << rip << ": " << converted.Error;
      // The message is built when the check fails, so Warnings[0] is not read from an empty list.
      EXPECT_TRUE(converted.Warnings.empty()) << rip << ": " << converted.Warnings[0];
      const ReadMidi midi = ReadMidiBytes(ReadFile(output));
      ASSERT_EQ(midi.Error, "") << output;
      EXPECT_EQ(NotesLeftSounding(midi), 0) << output;
      KeepForReader(output, std::string(split ? "split-" : "") + "corpus-" + stem);
    }
  }
}

// The passes work side by side on as many threads as a conversion is given:
// the file for sequencers is the same bytes on one, on three and on all.
TEST(RealRips, TheFileForSequencersIsTheSameOnAnyNumberOfThreads) {
  const std::vector<std::string> rips = RealRips(VELMORA_CORPUS_DIR);
  if (rips.empty()) GTEST_SKIP() << "no corpus at " << VELMORA_CORPUS_DIR;
  velmora::convert::Choices choices;
  choices.Sequencer = true;
  const velmora::convert::Resolved sequencer = velmora::convert::Resolve(choices);
  for (const std::string& rip : rips) {
    std::vector<std::uint8_t> first;
    for (const unsigned threads : {1u, 3u, 0u}) {
      const velmora::convert::Outcome outcome = velmora::convert::Convert(velmora::convert::RequestFor(
          sequencer, rip, velmora::convert::OutputToMemory{}, {.Threads = threads}));
      ASSERT_FALSE(outcome.Failure) << rip << ": " << outcome.Failure->Message;
      if (threads == 1) {
        first = outcome.File;
      } else {
        EXPECT_TRUE(outcome.File == first) << rip << " differs on " << threads << " threads";
      }
    }
  }
}

}  // namespace

namespace {

// What --sequencer adds to --tempo auto (settled notes, PSG drums, bends...)
// does not change the tempo a song is read at: the same first tempo for every
// rip, or no tempo for both; and neither writes a bar finer than 16ths. The first bar's tempo may differ by a hair, as
// it takes up where the first note falls, which the options can move.
TEST(RealRips, TheFileForSequencersReadsTheSongAtTheTempoOfTempoAuto) {
  const std::vector<std::string> rips = RealRips(VELMORA_CORPUS_DIR);
  if (rips.empty()) GTEST_SKIP() << "no corpus at " << VELMORA_CORPUS_DIR;
  namespace convert = velmora::convert;
  convert::Choices sequencerChoices;
  sequencerChoices.Sequencer = true;
  convert::Choices autoChoices;
  autoChoices.Options.Tempo = {convert::TempoSource::Auto, 0};
  const convert::Resolved sequencer = convert::Resolve(sequencerChoices), tempoAuto = convert::Resolve(autoChoices);
  for (const std::string& rip : rips) {
    const convert::Outcome a = convert::Convert(convert::RequestFor(tempoAuto, rip, convert::OutputToMemory{}, {}));
    const convert::Outcome s = convert::Convert(convert::RequestFor(sequencer, rip, convert::OutputToMemory{}, {}));
    ASSERT_FALSE(a.Failure || s.Failure) << rip;
    ASSERT_EQ(a.Tempo.has_value(), s.Tempo.has_value()) << rip;
    // Bars as a musician writes them in both: whole 16ths, none finer.
    EXPECT_EQ(FirstBarFault(ReadMidiBytes(a.File)), "") << rip;
    EXPECT_EQ(FirstBarFault(ReadMidiBytes(s.File)), "") << rip;
    if (!a.Tempo) continue;
    EXPECT_NEAR(a.Tempo->Bpm, s.Tempo->Bpm, a.Tempo->Bpm / 100) << rip;
  }
}

}  // namespace
