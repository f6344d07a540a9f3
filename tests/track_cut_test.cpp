#include <gtest/gtest.h>

#include <map>
#include <random>
#include <string>

#include "midi/track.h"
#include "midi/track_reader.h"
#include "tests/test_support.h"

namespace {

namespace midi = velmora::midi;
using velmora::test::Bytes;

// A closed track of random channel events: deltas of one to four bytes,
// every kind, events at one time.
Bytes RandomTrack(std::mt19937& random, int events) {
  midi::Track track;
  for (int i = 0; i < events; ++i) {
    const std::uint32_t pick = random() % 20;
    const std::int32_t delta = pick == 0   ? static_cast<std::int32_t>(random() % midi::kMaxDelta)
                               : pick < 4  ? 0
                               : pick < 6  ? static_cast<std::int32_t>(128 + random() % 20000)
                                           : static_cast<std::int32_t>(random() % 128);
    const int channel = static_cast<int>(random() % 16);
    const int value = static_cast<int>(random() % 128);
    switch (random() % 5) {
      case 0:
        track.AddMidiEvent(delta, midi::kNoteOn, channel, value, 100);
        break;
      case 1:
        track.AddMidiEvent(delta, midi::kNoteOff, channel, value, 0);
        break;
      case 2:
        track.AddMidiEvent(delta, midi::kProgramChange, channel, value);
        break;
      case 3:
        track.AddMidiEvent(delta, midi::kPitchBend, channel, static_cast<int>(random() % 16384));
        break;
      default:
        track.AddMidiEvent(delta, midi::kControlChange, channel, 7, value);
        break;
    }
  }
  EXPECT_FALSE(midi::FinishTrack(track));
  return Bytes(track.Bytes().begin(), track.Bytes().end());
}

// Holds the side-by-side cut against the cut in one read: both refuse the
// same bytes, and otherwise the stretches are the track's bytes in order,
// each starting at an event with the time of the events before it.
void ExpectTheCutOfOneRead(const Bytes& track, std::size_t stretchBytes, const std::string& what) {
  SCOPED_TRACE(what + ", stretches of " + std::to_string(stretchBytes));
  std::uint64_t oneEnd = 0, sideEnd = 0;
  // Cut after every event, the read in one tells where each starts and its time.
  const std::vector<midi::TrackStretch> events = midi::CutTrack(track, 1, oneEnd);
  const std::vector<midi::TrackStretch> cut = midi::CutTrackSideBySide(track, stretchBytes, sideEnd);
  ASSERT_EQ(cut.empty(), events.empty());
  if (events.empty()) return;
  EXPECT_EQ(sideEnd, oneEnd);
  std::map<std::size_t, std::uint64_t> startTimes;
  for (const midi::TrackStretch& event : events) startTimes[static_cast<std::size_t>(event.Events.data() - track.data())] = event.Start;
  Bytes joined;
  for (const midi::TrackStretch& stretch : cut) {
    const auto offset = static_cast<std::size_t>(stretch.Events.data() - track.data());
    EXPECT_EQ(offset, joined.size());
    ASSERT_TRUE(startTimes.count(offset)) << "a stretch starts inside an event, at byte " << offset;
    EXPECT_EQ(stretch.Start, startTimes[offset]) << "at byte " << offset;
    EXPECT_FALSE(stretch.Events.empty());
    joined.insert(joined.end(), stretch.Events.begin(), stretch.Events.end());
  }
  EXPECT_EQ(joined, track);
}

constexpr std::size_t kStretches[] = {1, 5, 64, 1000, std::size_t{1} << 20};

TEST(CutTrackSideBySide, CutsRandomTracksAsOneReadDoes) {
  std::mt19937 random(23);
  for (int round = 0; round < 120; ++round) {
    const Bytes track = RandomTrack(random, static_cast<int>(random() % 3000));
    for (const std::size_t stretch : kStretches) ExpectTheCutOfOneRead(track, stretch, "round " + std::to_string(round));
  }
}

TEST(CutTrackSideBySide, RefusesAndTakesDamagedTracksAsOneReadDoes) {
  // A byte changed, the track cut short or run on, a data byte at 0x80 or
  // more (the reader takes it; the stretches' first events are then found
  // by reading on from the events before).
  std::mt19937 random(29);
  for (int round = 0; round < 400; ++round) {
    Bytes track = RandomTrack(random, 1 + static_cast<int>(random() % 600));
    const std::size_t at = random() % track.size();
    switch (round % 4) {
      case 0:
        track[at] = static_cast<std::uint8_t>(random());
        break;
      case 1:
        track.resize(at);
        break;
      case 2:
        track.push_back(static_cast<std::uint8_t>(random()));
        break;
      default:
        for (int i = 0; i < 8; ++i) track[random() % track.size()] |= 0x80;
        break;
    }
    for (const std::size_t stretch : kStretches) ExpectTheCutOfOneRead(track, stretch, "damaged round " + std::to_string(round));
  }
}

TEST(CutTrackSideBySide, ReadsOnWhereNoEventLooksLikeOneThisProgramWrites) {
  // Every data byte at 0x80 or more, and the deltas of four bytes: no stretch
  // finds its first event alone.
  Bytes track;
  for (int i = 0; i < 2000; ++i) {
    const Bytes event{0x81, 0x80, 0x80, static_cast<std::uint8_t>(i % 128), 0x90, 0xC0, 0xFF};
    track.insert(track.end(), event.begin(), event.end());
  }
  const Bytes end{0x00, 0xFF, 0x2F, 0x00};
  track.insert(track.end(), end.begin(), end.end());
  for (const std::size_t stretch : kStretches) ExpectTheCutOfOneRead(track, stretch, "no event as written");
}

}  // namespace
