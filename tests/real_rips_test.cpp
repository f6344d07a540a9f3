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
  std::stable_sort(events.begin(), events.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  std::map<int, bool> sounding;
  for (const auto& [time, message] : events) {
    const int kind = message[0] & 0xF0;
    if (kind != 0x80 && kind != 0x90) continue;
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
      const std::string output = dir + "/" + (split ? "split-" : "") + stem + ".mid";
      const Converted converted = ConvertFile(rip, output, {}, layout);
      ASSERT_TRUE(converted.Succeeded) << rip << ": " << converted.Error;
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
