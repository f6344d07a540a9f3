// The file with one track per channel: its bytes, its faults, and that it
// holds exactly the events of the single-track file.
#include "midi/channel_tracks.h"

#include <gtest/gtest.h>

#include <map>
#include <random>

#include "convert/convert.h"
#include "convert/passes/channel_names.h"
#include "midi/file_layout.h"
#include "midi/tempo_map.h"
#include "midi/track.h"
#include "tests/midi_reader.h"
#include "tests/test_support.h"
#include "tools/demo_song.h"

namespace {

using namespace velmora::test;

// The end at the same time as the event before it: delta time 0, then a meta event with an empty
// body.
const Bytes kEndOfTrack = {0x00, 0xFF, 0x2F, 0x00};

// The delta time goes out as one byte, so `delta` must be below 128: from there on its top bit
// would announce another byte. Longer gaps are spelled out in the cases, as 200 is by 0x81 0x48.
Bytes EndOfTrack(int delta) { return Concat({Bytes{static_cast<std::uint8_t>(delta)}, {0xFF, 0x2F, 0x00}}); }

// A track-name meta event at time 0. Its length is a single byte too, so `text` must stay under
// 128 characters.
Bytes Name(const std::string& text) {
  return Concat({Bytes{0x00, 0xFF, 0x03, static_cast<std::uint8_t>(text.size())}, Bytes(text.begin(), text.end())});
}

// What WriteSplit came to: Error is the message of the step that stopped it, be it closing the
// track, laying out the file or writing it.
struct Written {
  bool Succeeded = false;
  std::string Error;
};

velmora::midi::ChannelNames ShortNames();

// Closes the track and writes it split by channel, the way a conversion does.
Written WriteSplit(velmora::midi::Track& track, const std::string& path) {
  if (const velmora::midi::Fault fault = velmora::midi::FinishTrack(track)) return {false, fault.Message};
  // The layout is built in memory and its fault checked before the path is touched, so a split
  // that can't be made leaves the file already there as it was.
  const auto file =
      velmora::midi::LayOutFile({.Form = velmora::midi::Layout::TrackPerChannel, .Title = "song", .Names = ShortNames()}, track.Bytes());
  if (file.Fault) return {false, file.Fault.Message};
  const auto written =
      velmora::midi::WriteFileAtomically(path, file.Image.Blocks(), velmora::midi::ReplacePolicy::ReplaceExisting);
  return {written.Succeeded(), written.Message};
}

// Names as short as "c0" and "c15", so that the expected tracks can be built with Name("c" and the
// channel's number).
velmora::midi::ChannelNames ShortNames() {
  velmora::midi::ChannelNames names;
  for (int c = 0; c < velmora::midi::kMidiChannels; ++c) {
    names[c] = std::to_string(c);
    names[c].insert(names[c].begin(), 'c');
  }
  return names;
}

struct SplitCase {
  const char* name;
  Bytes track;                                // a closed single track
  // The song's track comes first, then the channels in rising order, whatever order they first
  // play in. A channel without events has no entry.
  std::vector<std::pair<int, Bytes>> tracks;  // channel (-1: the song's track) and its bytes
};

class SplitBytes : public ::testing::TestWithParam<SplitCase> {};

// The split in one pass, and side by side in stretches of a few bytes, where
// every stretch boundary falls between two events.
std::vector<velmora::midi::ChannelSplit> BothSplits(const Bytes& track, bool playingOnly = false, std::uint16_t onDrums = 0) {
  // The one-pass split stays at index 0: the random test measures the others against it.
  std::vector<velmora::midi::ChannelSplit> splits;
  splits.push_back(velmora::midi::SplitTrackByChannel(track, "song", ShortNames(), playingOnly, onDrums));
  // One byte is shorter than an event, six bytes cut after an event or two, and 2^20 is longer
  // than the small tracks given here.
  for (const std::size_t stretch : {1u, 6u, 1u << 20}) {
    // The text a fault quotes for the longest pause. The one-pass split isn't given it, yet the
    // random test wants equal messages from both, so it must read as the one-pass split words it.
    splits.push_back(velmora::midi::SplitTrackByChannelSideBySide(track, "song", ShortNames(), playingOnly, onDrums,
                                                                  "2^28 frames (over 51 days)", stretch));
  }
  return splits;
}

// Plain pairs of channel and bytes, in the split's order, can be compared with == and with a
// case's expected tracks.
std::vector<std::pair<int, Bytes>> TracksOf(const velmora::midi::ChannelSplit& split) {
  std::vector<std::pair<int, Bytes>> tracks;
  for (const auto& t : split.Tracks) tracks.emplace_back(t.Channel, t.Bytes);
  return tracks;
}

TEST_P(SplitBytes, AreTheChannelsEventsWithTheirOwnDeltaTimes) {
  const auto& c = GetParam();
  for (const velmora::midi::ChannelSplit& split : BothSplits(c.track)) {
    ASSERT_FALSE(split.Fault) << split.Fault.Message;
    EXPECT_EQ(TracksOf(split), c.tracks);
  }
}

// In the first case the events fall at times 0, 5 and 8. Channel 0's second event came 3 after
// channel 1's, but in its own track it comes 8 after its first. Channel 1 starts at 5 and needs 3
// more to reach the end, so that each track ends at 8. In the second, channel 0 waits 120 + 80 =
// 200, which takes two bytes: 0x81 0x48 is 1 * 128 + 72.
INSTANTIATE_TEST_SUITE_P(
    Tracks, SplitBytes,
    ::testing::Values(
        SplitCase{"interleaved channels",
                  Concat({NoteOn(0, 0, 60), NoteOn(5, 1, 64), NoteOff(3, 0, 60), kEndOfTrack}),
                  {{-1, Concat({Name("song"), EndOfTrack(8)})},
                   {0, Concat({Name("c0"), NoteOn(0, 0, 60), NoteOff(8, 0, 60), kEndOfTrack})},
                   {1, Concat({Name("c1"), NoteOn(5, 1, 64), EndOfTrack(3)})}}},
        SplitCase{"a gap that needs two delta bytes",
                  Concat({Control(0, 0, 7, 1), Control(120, 1, 7, 2), Control(80, 0, 7, 3), kEndOfTrack}),
                  {{-1, Concat({Name("song"), Bytes{0x81, 0x48, 0xFF, 0x2F, 0x00}})},
                   {0, Concat({Name("c0"), Control(0, 0, 7, 1), Bytes{0x81, 0x48, 0xB0, 7, 3}, kEndOfTrack})},
                   {1, Concat({Name("c1"), Control(120, 1, 7, 2), EndOfTrack(80)})}}},
        SplitCase{"events at one time keep their order",
                  Concat({Program(0, 2, 1), Bend(0, 13, 0), Bend(0, 2, 8192), NoteOn(0, 2, 60), kEndOfTrack}),
                  {{-1, Concat({Name("song"), kEndOfTrack})},
                   {2, Concat({Name("c2"), Program(0, 2, 1), Bend(0, 2, 8192), NoteOn(0, 2, 60), kEndOfTrack})},
                   {13, Concat({Name("c13"), Bend(0, 13, 0), kEndOfTrack})}}},
        SplitCase{"only the end of track", EndOfTrack(7), {{-1, Concat({Name("song"), EndOfTrack(7)})}}}),
    CaseName<::testing::TestParamInfo<SplitCase>>);

struct FaultCase {
  const char* name;
  Bytes track;
  velmora::midi::FaultKind kind;
  std::string fault;  // a part of the message
};

class SplitFaults : public ::testing::TestWithParam<FaultCase> {};

// A fault found late must not leave the tracks built so far: both ways of splitting give no
// tracks, and the same kind of fault.
TEST_P(SplitFaults, GiveNoTracksAndSayWhy) {
  const auto& c = GetParam();
  for (const velmora::midi::ChannelSplit& split : BothSplits(c.track)) {
    EXPECT_TRUE(split.Tracks.empty());
    EXPECT_EQ(split.Fault.Kind, c.kind);
    EXPECT_NE(split.Fault.Message.find(c.fault), std::string::npos) << split.Fault.Message;
  }
}

TEST(SplitSideBySide, GivesTheTracksOfOnePassOnRandomTracks) {
  // Channels that start late, stop early, pause too long, play only
  // controls; the drum channel moved; stretches cut anywhere between events.
  std::mt19937 random(11);
  for (int round = 0; round < 200; ++round) {
    velmora::midi::Track track;
    const int events = static_cast<int>(random() % 400);
    const int channels = 1 + static_cast<int>(random() % 16);
    for (int i = 0; i < events; ++i) {
      const int channel = static_cast<int>(random() % static_cast<unsigned>(channels));
      // About one delta time in fifty is just over half the longest. One of them fits, but two add
      // up to one more than a delta time holds, so many rounds end in a fault and compare the
      // faults instead of the tracks.
      const std::int32_t delta = random() % 50 == 0 ? velmora::midi::kMaxDelta / 2 + 1 : static_cast<std::int32_t>(random() % 300);
      // Note-ons and note-offs are drawn apart and need not pair up.
      switch (random() % 4) {
        case 0:
          track.AddMidiEvent(delta, velmora::midi::kNoteOn, channel, 40 + static_cast<int>(random() % 40), 100);
          break;
        case 1:
          track.AddMidiEvent(delta, velmora::midi::kNoteOff, channel, 40 + static_cast<int>(random() % 40), 0);
          break;
        case 2:
          track.AddMidiEvent(delta, velmora::midi::kProgramChange, channel, static_cast<int>(random() % 128));
          break;
        default:
          track.AddMidiEvent(delta, velmora::midi::kControlChange, channel, 7, static_cast<int>(random() % 128));
          break;
      }
    }
    ASSERT_FALSE(velmora::midi::FinishTrack(track));
    const Bytes bytes(track.Bytes().begin(), track.Bytes().end());
    // Six rounds go through both values of `playingOnly`, each with and without a drawn `onDrums`.
    // The seed is fixed, so a round named in a failure can be run again.
    const bool playingOnly = round % 2 == 1;
    const auto onDrums = static_cast<std::uint16_t>(round % 3 == 0 ? random() % 0x10000 : 0);
    const std::vector<velmora::midi::ChannelSplit> splits = BothSplits(bytes, playingOnly, onDrums);
    for (std::size_t i = 1; i < splits.size(); ++i) {
      EXPECT_EQ(TracksOf(splits[i]), TracksOf(splits[0])) << "round " << round << ", split " << i;
      EXPECT_EQ(splits[i].EndTime, splits[0].EndTime) << "round " << round;
      EXPECT_EQ(splits[i].Fault.Kind, splits[0].Fault.Kind) << "round " << round;
      EXPECT_EQ(splits[i].Fault.Message, splits[0].Fault.Message) << "round " << round;
    }
  }
}

TEST(SplitSideBySide, ALargeSplitGivesTheTracksOfOnePass) {
  // Tracks of megabytes, whose memory is taken side by side.
  std::mt19937 random(13);
  velmora::midi::Track track;
  // With delta times below 3, an event takes four bytes, so 2,500,000 of them come to about 10 MB,
  // over the 8 MiB asked for below. The song lasts at most 5,000,000 frames, far from a fault.
  for (int i = 0; i < 2500000; ++i) {
    const int channel = static_cast<int>(random() % 12);
    track.AddMidiEvent(static_cast<std::int32_t>(random() % 3), velmora::midi::kNoteOn, channel, 40 + static_cast<int>(random() % 40),
                       random() % 2 == 0 ? 0 : 100);
  }
  ASSERT_FALSE(velmora::midi::FinishTrack(track));
  ASSERT_GT(track.Bytes().size(), std::size_t{8} << 20);
  const Bytes bytes(track.Bytes().begin(), track.Bytes().end());
  const velmora::midi::ChannelSplit one = velmora::midi::SplitTrackByChannel(bytes, "song", ShortNames(), false, 0);
  ASSERT_FALSE(one.Fault) << one.Fault.Message;
  // No stretch is given, so this runs with the default length, unlike BothSplits.
  const velmora::midi::ChannelSplit sideBySide =
      velmora::midi::SplitTrackByChannelSideBySide(bytes, "song", ShortNames(), false, 0, "2^28 frames (over 51 days)");
  // Compared inside EXPECT_TRUE, so that a failure doesn't print the tracks' bytes.
  EXPECT_TRUE(TracksOf(sideBySide) == TracksOf(one));
}

constexpr auto kNotATrack = velmora::midi::FaultKind::NotATrack;

// 0x0FFFFFFF, the longest delta time.
const Bytes kLongestDelta = {0xFF, 0xFF, 0xFF, 0x7F};

// In the first two cases each delta time fits, but 0x0FFFFFFF + 1 is 2^28, one too many. First it
// is channel 0 that waits so long while channel 1 plays; the song is as long, yet the channel is
// what the message names. Then channel 0 plays in between, and only the song's track, with nothing
// before its end, has to span it. In the five-byte case the 0x00 that opens the control change is
// taken as the delta time's fifth byte.
INSTANTIATE_TEST_SUITE_P(
    Faults, SplitFaults,
    ::testing::Values(
        FaultCase{"a channel silent for too long",
                  Concat({Control(0, 0, 7, 1), kLongestDelta, {0xB1, 7, 1}, Control(1, 0, 7, 2), kEndOfTrack}),
                  velmora::midi::FaultKind::PauseTooLong, "channel 0 has a pause of 2^28 frames"},
        FaultCase{"a song too long for its own track",
                  Concat({Control(0, 0, 7, 1), kLongestDelta, {0xB0, 7, 1}, Control(1, 0, 7, 2), kEndOfTrack}),
                  velmora::midi::FaultKind::PauseTooLong, "the song lasts 2^28 frames"},
        FaultCase{"no end of track", Control(0, 0, 7, 1), kNotATrack, "damaged"},
        FaultCase{"running status", Concat({Control(0, 0, 7, 1), {0x00, 7, 2}, kEndOfTrack}), kNotATrack, "damaged"},
        FaultCase{"a cut event", Bytes{0x00, 0x90, 60}, kNotATrack, "damaged"},
        FaultCase{"a delta time of five bytes", Concat({{0x81, 0x80, 0x80, 0x80}, Control(0, 0, 7, 1), kEndOfTrack}),
                  kNotATrack, "damaged"},
        FaultCase{"an event after the end of track", Concat({kEndOfTrack, Control(0, 0, 7, 1)}), kNotATrack,
                  "damaged"}),
    CaseName<::testing::TestParamInfo<FaultCase>>);

TEST(TrackPerChannelLayout, APauseTooLongOnTheTempoMapIsNamedInTicks) {
  // Channel 0 silent for 9,000,000 frames while channel 1 plays: a pause a
  // delta time of frames holds, but not at 32 ticks a frame (120 BPM); the
  // whole song too, at that tempo.
  const Bytes oneMillionFrames = {0xBD, 0x84, 0x40};
  Bytes busy = Control(0, 0, 7, 1);
  // Nine steps of 1,000,000 frames on channel 1. At 32 ticks a frame each is 32,000,000 ticks and
  // fits, while channel 0's wait comes to 288,000,000, over 2^28 = 268,435,456.
  for (int i = 0; i < 9; ++i) busy = Concat({busy, oneMillionFrames, {0xB1, 7, 1}});
  const Bytes lateChannel0 = Concat({busy, Control(0, 0, 7, 2), kEndOfTrack});
  // The same 9,000,000 frames as a single delta time, so that a single track can't hold them in
  // ticks either.
  const Bytes longSilence = Concat({Control(0, 0, 7, 1), {0x84, 0xA5, 0xA8, 0x40, 0xB1, 7, 1}, kEndOfTrack});
  const velmora::midi::TempoMap tempo({{0, 500000}});
  // The late channel is tried only with a track per channel: in a single track its wait is broken
  // up by channel 1's events.
  for (const auto& [track, layout] : {std::pair{lateChannel0, velmora::midi::Layout::TrackPerChannel},
                                      std::pair{longSilence, velmora::midi::Layout::SingleTrack},
                                      std::pair{longSilence, velmora::midi::Layout::TrackPerChannel}}) {
    const auto file = velmora::midi::LayOutFile({.Form = layout, .Title = "song", .Names = ShortNames(), .Tempo = tempo}, track);
    EXPECT_EQ(file.Fault.Kind, velmora::midi::FaultKind::PauseTooLong);
    EXPECT_NE(file.Fault.Message.find("a pause of 2^28 ticks (about 39 hours at this tempo) or more"), std::string::npos)
        << file.Fault.Message;
  }
}

TEST(TrackPerChannelLayout, AFailedSplitLeavesTheExistingFileAndNamesIt) {
  const std::string path = TempDir("split") + "/song.mid";
  WriteFile(path, {1, 2, 3});
  velmora::midi::Track track;
  track.AddMidiEvent(0, velmora::midi::kControlChange, 0, 7, 1);
  // Channel 1 takes up the longest delta time, so channel 0's next event, one frame on, is one
  // frame too late for its own track.
  track.AddMidiEvent(velmora::midi::kMaxDelta, velmora::midi::kControlChange, 1, 7, 1);
  track.AddMidiEvent(1, velmora::midi::kControlChange, 0, 7, 1);
  const auto written = WriteSplit(track, path);
  EXPECT_FALSE(written.Succeeded);
  EXPECT_NE(written.Error.find("channel 0"), std::string::npos) << written.Error;
  EXPECT_EQ(ReadFile(path), (Bytes{1, 2, 3}));
}

TEST(TrackPerChannelLayout, WritesTheHeaderAndOneChunkPerTrack) {
  const std::string path = TempDir("split") + "/song.mid";
  velmora::midi::Track track;
  track.AddMidiEvent(4, velmora::midi::kProgramChange, 3, 9);
  ASSERT_TRUE(WriteSplit(track, path).Succeeded);
  const Bytes song = Concat({Name("song"), EndOfTrack(4)});
  const Bytes channel = Concat({Name("c3"), Program(4, 3, 9), kEndOfTrack});
  // Format 1, two tracks, 30 ticks a quarter note. The chunk lengths are written by their last
  // byte alone, which holds while a track is under 256 bytes.
  EXPECT_EQ(ReadFile(path), Concat({{'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 1, 0, 2, 0, 30},
                                    {'M', 'T', 'r', 'k', 0, 0, 0, static_cast<std::uint8_t>(song.size())},
                                    song,
                                    {'M', 'T', 'r', 'k', 0, 0, 0, static_cast<std::uint8_t>(channel.size())},
                                    channel}));
}

// Every chip channel plays: six FM notes with slides, pan, level and
// algorithm; key code 7 (MIDI channel 6); a DAC hit; three PSG tones; noise.
Bytes EveryChannelLog() {
  Log log;
  // The key-on register numbers the second port's channels from 4, so 3 is no channel.
  const int keyCodes[] = {0, 1, 2, 4, 5, 6};
  for (int i = 0; i < 6; ++i) {
    const int port = i / 3;
    const int slot = i % 3;
    // 0xA4 goes before 0xA0: the chip holds the high bits of the pitch until the low ones are
    // written. Key-on goes through port 0 for both ports' channels, and 0xF0 strikes all four
    // operators.
    log.Fm(port, 0xB0 + slot, i % 8)
        .Fm(port, 0xB4 + slot, i % 2 == 0 ? 0x80 : 0x40)
        .Fm(port, 0x4C + slot, 0x10 + i)
        .Fm(port, 0xA4 + slot, 0x22)
        .Fm(port, 0xA0 + slot, 0x84 + 8 * i)
        .Fm(0, 0x28, 0xF0 | keyCodes[i])
        .Frame(i + 1);
  }
  log.Fm(0, 0x28, 0xF7).Frame(2);
  // This hands the sixth FM channel to the DAC, so it has to come after that channel's own note.
  log.Fm(0, 0x2B, 0x80).Fm(1, 0xB6, 0xC0).Frame(1);
  // Each tone's period is its second byte times 16 plus 14: 254, 238 and 222, three different
  // pitches.
  for (int tone = 0; tone < 3; ++tone) log.Psg(0x80 | tone << 5 | 0x0E).Psg(0x0F - tone).Psg(0x90 | tone << 5 | 2);
  log.Psg(0xE4).Psg(0xF3).Frame(300);
  // New pitches without a new key-on: the slides.
  for (int i = 0; i < 6; ++i) {
    const int port = i / 3;
    const int slot = i % 3;
    log.Fm(port, 0xA4 + slot, 0x22).Fm(port, 0xA0 + slot, 0xD3).Frame(1);
  }
  // PSG 1 goes from period 254 to 7 * 16 + 10 = 122, about an octave up. The 20000 frames after it
  // are more than the 16383 that two delta bytes hold.
  log.Psg(0xE5).Psg(0x8A).Psg(0x07).Frame(20000);
  // Key codes without operator bits release the notes, and attenuation 15 silences the PSG, so the
  // log ends with its notes let go.
  for (int code : keyCodes) log.Fm(0, 0x28, code);
  log.Fm(0, 0x28, 0x07).Psg(0x9F).Psg(0xBF).Psg(0xDF).Psg(0xFF).Frame(4);
  return log.bytes();
}

// Looked up with at(), so a track on a channel outside 0 to 15 would throw.
const std::map<int, std::string> kTrackNames = {
    {0, "FM 1"},      {1, "FM 2"},       {2, "FM 3"},        {3, "FM 4"},       {4, "FM 5"},   {5, "FM 6"},
    {6, "channel 6"}, {7, "channel 7"},  {8, "channel 8"},   {9, "DAC drums"},  {10, "PSG 1"}, {11, "PSG 2"},
    {12, "PSG 3"},    {13, "PSG noise"}, {14, "channel 14"}, {15, "channel 15"}};

struct LogCase {
  const char* name;
  Bytes log;
  Options options;
  bool everyChipChannel;  // the log plays on every channel the chips reach
};

class SplitFiles : public ::testing::TestWithParam<LogCase> {};

TEST_P(SplitFiles, MergedBackByChannelAreExactlyTheSingleTrack) {
  const auto& c = GetParam();
  const std::string dir = TempDir("split");
  const std::string gym = dir + "/" + SafeName(c.name) + ".gym";
  WriteFile(gym, c.log);
  const auto single = ConvertFile(gym, dir + "/single.mid", c.options);
  ASSERT_TRUE(single.Succeeded) << single.Error;
  const auto split = ConvertFile(gym, dir + "/split.mid", c.options, velmora::midi::Layout::TrackPerChannel);
  ASSERT_TRUE(split.Succeeded) << split.Error;
  EXPECT_EQ(split.Warnings, single.Warnings);

  const ReadMidi one = ReadMidiBytes(ReadFile(dir + "/single.mid"));
  const ReadMidi many = ReadMidiBytes(ReadFile(dir + "/split.mid"));
  ASSERT_EQ(one.Error, "");
  ASSERT_EQ(many.Error, "");
  ASSERT_EQ(one.Format, 0);
  EXPECT_EQ(many.Format, 1);
  EXPECT_EQ(many.Division, 30);

  std::map<int, std::vector<ReadEvent>> expected;
  const auto& events = one.Tracks.at(0).Events;
  // The last event, the end of track, is left out. The rest are sorted by the low four bits of
  // their status, which holds only if the single track has nothing but channel events before its
  // end; a meta event would land under channel 15 and fail the comparison.
  for (std::size_t i = 0; i + 1 < events.size(); ++i) expected[events[i].Message[0] & 0x0F].push_back(events[i]);
  const std::uint64_t end = events.back().Time;

  ASSERT_GE(many.Tracks.size(), 1u);
  const auto& song = many.Tracks[0].Events;
  ASSERT_EQ(song.size(), 2u) << "the first track holds only its name and the end of track";
  EXPECT_EQ(TrackNameOf(song[0]), SafeName(c.name) + ".gym");
  EXPECT_EQ(song[1], (ReadEvent{end, {0xFF, 0x2F, 0x00}}));

  std::map<int, std::vector<ReadEvent>> merged;
  int previousChannel = -1;
  for (std::size_t t = 1; t < many.Tracks.size(); ++t) {
    const auto& track = many.Tracks[t].Events;
    // A name, at least one event and the end. A silent channel must have no track, and track[1]
    // below relies on this.
    ASSERT_GE(track.size(), 3u) << "track " << t << " has no channel events";
    const int channel = track[1].Message[0] & 0x0F;
    EXPECT_GT(channel, previousChannel) << "tracks are in channel order";
    previousChannel = channel;
    EXPECT_EQ(track.front().Time, 0u);
    EXPECT_EQ(TrackNameOf(track.front()), kTrackNames.at(channel));
    EXPECT_EQ(track.back(), (ReadEvent{end, {0xFF, 0x2F, 0x00}})) << "track " << t << " ends with the song";
    for (std::size_t i = 1; i + 1 < track.size(); ++i) {
      // Checked before the channel is read: the low bits of a status from 0xF0 up are no channel.
      ASSERT_LT(track[i].Message[0], 0xF0) << "only channel events between the name and the end";
      EXPECT_EQ(track[i].Message[0] & 0x0F, channel) << "track " << t << " mixes channels";
      merged[channel].push_back(track[i]);
    }
  }
  // Times count from the start of the song, so equal maps mean that no event was lost, added,
  // moved in time or put out of order within its channel.
  EXPECT_EQ(merged, expected);
  if (c.everyChipChannel) {
    for (int channel = 0; channel <= 13; ++channel) EXPECT_EQ(merged.count(channel), 1u) << channel;
  }
  KeepForReader(dir + "/single.mid", std::string("channels-") + SafeName(c.name));
  KeepForReader(dir + "/split.mid", std::string("split-channels-") + SafeName(c.name));
}

// "no-writes" is a log of one frame and no notes: both maps are empty, and the split file is left
// with the song's track alone.
INSTANTIATE_TEST_SUITE_P(Logs, SplitFiles,
                         ::testing::Values(LogCase{"every-channel", EveryChannelLog(), Options{}, true},
                                           LogCase{"every-channel-restruck", EveryChannelLog(),
                                                   Switched(true, true, true, true, true, true), true},
                                           LogCase{"every-channel-options-off", EveryChannelLog(),
                                                   Switched(false, false, false, false, false, false), false},
                                           LogCase{"demo-song", velmora::MakeDemoSong(), Options{}, false},
                                           LogCase{"no-writes", Bytes{0x00}, Options{}, false}),
                         CaseName<::testing::TestParamInfo<LogCase>>);

// The game's name is set throughout and must not be used, even once the title is empty. The file
// name keeps its extension and its leading space.
TEST(SongTrackName, IsTheTitleTagElseTheInputFileName) {
  velmora::convert::SongTags tags;
  tags.Title = "Green Hill Zone";
  tags.Game = "Sonic";
  EXPECT_EQ(velmora::convert::SongTrackName("/music/Green Hill.gym", tags), "Green Hill Zone");
  tags.Title.clear();
  EXPECT_EQ(velmora::convert::SongTrackName("/music/ Green Hill.gym", tags), " Green Hill.gym");
}

}  // namespace
