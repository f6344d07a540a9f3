/*
 * Checks the bytes that Track writes for single events, then what happens when tracks are joined,
 * drained, filled to their limit and merged with timed events. The small cases build a new track,
 * add events and compare its bytes with a list written out by hand. The larger ones compare two
 * routes to the same result, such as a merge with marks against one without. Faults are read from
 * the track itself and again from FinishTrack, which turns them into a kind and a message.
 */
#include "midi/track.h"

#include "midi/timed_events.h"

#include <gtest/gtest.h>

#include "tests/test_support.h"

namespace {

using velmora::midi::Track;
using velmora::test::Bytes;

// Copies the track's bytes into a vector so that they compare with a written list. For a drained
// track this is only what has not been handed on yet.
Bytes Of(const Track& track) { return Bytes(track.Bytes().begin(), track.Bytes().end()); }

// Uses a new track for each call, so the bytes hold one event and no earlier event or fault can
// affect them. The bytes come back with the delta time in front.
Bytes Encode(std::int32_t delta, int status, int channel, int data1, int data2 = 0) {
  Track track;
  track.AddMidiEvent(delta, status, channel, data1, data2);
  return Of(track);
}

// `expected` holds the bytes of the delta time alone; the tests add the event's bytes where they
// need them.
struct DeltaCase {
  std::int32_t delta;
  Bytes expected;
};

class VariableLength : public ::testing::TestWithParam<DeltaCase> {};

TEST_P(VariableLength, EncodesDeltaTimeInFront) {
  const auto& c = GetParam();
  Bytes expected = c.expected;
  // The event is the same in each case: 144 + 2 is 0x92, 60 is 0x3C and 127 is 0x7F. Only the
  // delta in front varies.
  expected.insert(expected.end(), {0x92, 0x3C, 0x7F});
  EXPECT_EQ(Encode(c.delta, 144, 2, 60, 127), expected);
}

TEST_P(VariableLength, IsWrittenAloneWithoutTouchingTheNextByte) {
  const auto& c = GetParam();
  // Six bytes leave room after the longest delta of four. 0xAA occurs in none of the expected
  // encodings, so a byte written too far shows.
  Bytes out(6, 0xAA);
  const int size = velmora::midi::WriteVariableLength(out.data(), static_cast<std::uint32_t>(c.delta));
  // Must stop the test on a mismatch, as `size` is used as an index below.
  ASSERT_EQ(size, static_cast<int>(c.expected.size()));
  EXPECT_EQ(Bytes(out.begin(), out.begin() + size), c.expected);
  EXPECT_EQ(out[static_cast<std::size_t>(size)], 0xAA);
}

// The values lie on both sides of each change in length: 127 and 128, 16383 and 16384, 2097151 and
// 2097152. Each byte carries seven bits, high part first, with 0x80 set on all but the last: 200
// is 1 * 128 + 72, which gives 0x81, 0x48. 0x0FFFFFFF is the largest value that four bytes hold.
INSTANTIATE_TEST_SUITE_P(Deltas, VariableLength,
                         ::testing::Values(DeltaCase{0, {0x00}}, DeltaCase{127, {0x7F}}, DeltaCase{128, {0x81, 0x00}},
                                           DeltaCase{200, {0x81, 0x48}}, DeltaCase{16383, {0xFF, 0x7F}},
                                           DeltaCase{16384, {0x81, 0x80, 0x00}}, DeltaCase{2097151, {0xFF, 0xFF, 0x7F}},
                                           DeltaCase{2097152, {0x81, 0x80, 0x80, 0x00}},
                                           DeltaCase{0x0FFFFFFF, {0xFF, 0xFF, 0xFF, 0x7F}}));

// The fields are AddMidiEvent's arguments in order. A pitch bend passes its whole 14-bit value in
// `data1`, and for the end of the track `channel` carries the meta event type, 47 or 0x2F.
struct EventCase {
  const char* name;
  std::int32_t delta;
  int status, channel, data1, data2;
  Bytes expected;
};

class EventKinds : public ::testing::TestWithParam<EventCase> {};

TEST_P(EventKinds, EncodesEveryKindWithItsOwnStatus) {
  const auto& c = GetParam();
  EXPECT_EQ(Encode(c.delta, c.status, c.channel, c.data1, c.data2), c.expected) << c.name;
}

// Some cases show what is left out or kept: the 99 given to the program change does not appear, as
// that event has one data byte, and note 130 comes out as 0x82. Bend 8192 is 64 * 128, so its low
// byte is 0x00 and its high byte 0x40.
INSTANTIATE_TEST_SUITE_P(
    Kinds, EventKinds,
    ::testing::Values(EventCase{"note on", 0, 144, 2, 60, 127, {0x00, 0x92, 0x3C, 0x7F}},
                      EventCase{"note off", 5, 128, 0, 60, 0, {0x05, 0x80, 0x3C, 0x00}},
                      EventCase{"control change", 0, 176, 10, 7, 127, {0x00, 0xBA, 0x07, 0x7F}},
                      EventCase{"program change", 0, 192, 13, 125, 99, {0x00, 0xCD, 0x7D}},
                      EventCase{"bend centre", 0, 224, 0, 8192, 0, {0x00, 0xE0, 0x00, 0x40}},
                      EventCase{"bend lowest", 0, 224, 0, 0, 0, {0x00, 0xE0, 0x00, 0x00}},
                      EventCase{"bend highest", 0, 224, 0, 16383, 0, {0x00, 0xE0, 0x7F, 0x7F}},
                      EventCase{"end of track", 0, 255, 47, 0, 0, {0x00, 0xFF, 0x2F, 0x00}},
                      EventCase{"note above 127 is not masked", 0, 144, 1, 130, 127, {0x00, 0x91, 0x82, 0x7F}}));

// Status 255 with 81 is a meta event other than the end of the track, so 255 alone does not make
// an event known.
TEST(AddMidiEvent, IgnoresUnknownKindsWithoutWritingAnything) {
  for (const auto& [status, channel] : {std::pair{160, 0}, std::pair{255, 81}, std::pair{0, 0}, std::pair{240, 0}}) {
    Track track;
    track.AddMidiEvent(0, 176, 0, 7, 100);
    // A delta of 300 would take two bytes. The size stays at the four bytes of the first event, so
    // the delta of an ignored event is not written either.
    track.AddMidiEvent(300, status, channel, 1, 2);
    EXPECT_EQ(track.Size(), 4u) << status;
  }
}

// MIDI's running status would allow the second 0x93 to be left out. Track writes it each time, so
// each event can be read without the one before.
TEST(AddMidiEvent, RepeatsTheStatusByteOfConsecutiveEvents) {
  Track track;
  track.AddMidiEvent(0, 144, 3, 60, 127);
  track.AddMidiEvent(0, 144, 3, 62, 127);
  EXPECT_EQ(Of(track), (Bytes{0x00, 0x93, 60, 127, 0x00, 0x93, 62, 127}));
}

TEST(AddMidiEvent, RefusesADeltaBeyondFourBytesAndStopsTheTrack) {
  Track track;
  // 0x10000000 is one more than the largest delta of four bytes.
  track.AddMidiEvent(0x10000000, 144, 0, 60, 127);
  EXPECT_EQ(track.Size(), 0u);
  EXPECT_EQ(track.Fault(), velmora::midi::TrackFault::DeltaTooLarge);
  // This event would be valid by itself. It is dropped because the fault stays set, so a track
  // cannot go on with a pause missing from its middle.
  track.AddMidiEvent(0, 144, 0, 60, 127);
  EXPECT_EQ(track.Size(), 0u);
  EXPECT_EQ(velmora::midi::FinishTrack(track).Kind, velmora::midi::FaultKind::PauseTooLong);
  EXPECT_EQ(Track().Fault(), velmora::midi::TrackFault::None);
}

// `framesBefore` is added to `firstDelta`, and `firstEvent` begins with the encoded sum. `name`
// becomes part of the test's name, so it must be unique and hold only letters, digits and
// underscores.
struct FollowingCase {
  const char* name;
  std::int32_t firstDelta;
  std::int32_t framesBefore;
  Bytes firstEvent;  // as it must be in the joined track
};

class AppendFollowing : public ::testing::TestWithParam<FollowingCase> {};

TEST_P(AppendFollowing, AddsTheFramesBeforeToTheFirstDeltaOnly) {
  const FollowingCase& c = GetParam();
  Track piece;
  piece.AddMidiEvent(c.firstDelta, 144, 1, 60, 100);
  // The second event keeps its delta of 5 in the joined track, which shows that the added frames
  // count once and not for each event.
  piece.AddMidiEvent(5, 128, 1, 60, 0);
  Track track;
  track.AddMidiEvent(0, 192, 0, 87);
  ASSERT_TRUE(track.AppendFollowing(piece.Bytes(), c.framesBefore));
  Bytes expected{0x00, 0xC0, 87};
  expected.insert(expected.end(), c.firstEvent.begin(), c.firstEvent.end());
  expected.insert(expected.end(), {0x05, 0x81, 60, 0});
  EXPECT_EQ(Of(track), expected);
}

// The sums make the first delta grow: 0x70 + 0x10 is 128 and needs two bytes instead of one,
// 0x3FFF + 1 is 16384 and needs three instead of two. The last case reaches 0x0FFFFFFF exactly,
// the largest that is still accepted.
INSTANTIATE_TEST_SUITE_P(Deltas, AppendFollowing,
                         ::testing::Values(FollowingCase{"none_before", 3, 0, {0x03, 0x91, 60, 100}},
                                           FollowingCase{"one_byte_to_two", 0x70, 0x10, {0x81, 0x00, 0x91, 60, 100}},
                                           FollowingCase{"two_bytes_to_one_more", 0x3FFF, 1, {0x81, 0x80, 0x00, 0x91, 60, 100}},
                                           FollowingCase{"up_to_the_longest", 0x0FFFFFFE, 1,
                                                         {0xFF, 0xFF, 0xFF, 0x7F, 0x91, 60, 100}}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(AppendFollowingTrack, RefusesADeltaTooLargeAndAppendsNothing) {
  Track piece;
  piece.AddMidiEvent(2, 144, 1, 60, 100);
  Track track;
  track.AddMidiEvent(0, 192, 0, 87);
  // 2 + 0x0FFFFFFE is 0x10000000, one too many. Here the return value reports the refusal and the
  // track keeps no fault, unlike AddMidiEvent with such a delta.
  EXPECT_FALSE(track.AppendFollowing(piece.Bytes(), 0x0FFFFFFE));
  EXPECT_EQ(Of(track), (Bytes{0x00, 0xC0, 87}));
  EXPECT_EQ(track.Fault(), velmora::midi::TrackFault::None);
}

TEST(AppendFollowingTrack, GoesThroughTheDrainInChunks) {
  // A piece longer than the drained track's buffer is drained as it is appended.
  Track piece;
  // 3000 events of four bytes make 12000 bytes, far more than the 256 given to DrainInto.
  for (int i = 0; i < 3000; ++i) piece.AddMidiEvent(i == 0 ? 7 : 1, 144, 2, i % 128, 100);
  Bytes drained;
  Track track;
  track.DrainInto(
      [&](std::span<const std::uint8_t> part) {
        drained.insert(drained.end(), part.begin(), part.end());
        return true;
      },
      256);
  track.AddMidiEvent(0, 192, 0, 87);
  ASSERT_TRUE(track.AppendFollowing(piece.Bytes(), 2));
  // The last bytes are still in the track's buffer, so they are added to those already drained
  // before comparing.
  drained.insert(drained.end(), track.Bytes().begin(), track.Bytes().end());
  // 0x09 is the piece's first delta of 7 plus the 2 frames before it. It replaces the piece's
  // first byte, so the copy below starts one byte in.
  Bytes expected{0x00, 0xC0, 87, 0x09};
  expected.insert(expected.end(), piece.Bytes().begin() + 1, piece.Bytes().end());
  EXPECT_EQ(drained, expected);
  // Length counts the drained bytes as well as those still held.
  EXPECT_EQ(track.Length(), expected.size());
}

// A track filled to `length` bytes, drained as it is made or held whole.
// `filler`: bytes the track takes as they are, a zero delta time then anything.
void FillTo(Track& track, std::uint64_t length, bool drained, const Bytes& filler) {
  // The receiver drops what it gets, so a track near 2 GiB can be made without holding it in
  // memory.
  if (drained) track.DrainInto([](std::span<const std::uint8_t>) { return true; }, std::size_t{1} << 20);
  track.AddMidiEvent(0, 192, 0, 87);
  while (track.Length() < length) {
    const std::uint64_t left = length - track.Length();
    // The filler is cut to what is left, so the length lands on the target exactly. With no frames
    // before, its leading zero delta stays one byte and no length is added.
    ASSERT_TRUE(track.AppendFollowing({filler.data(), std::min<std::uint64_t>(left, filler.size())}, 0));
  }
  ASSERT_EQ(track.Length(), length);
  ASSERT_EQ(track.Fault(), velmora::midi::TrackFault::None);
}

TEST(TrackLimit, AnEventThatWouldPassTheLongestTrackIsRefusedExactlyThere) {
  // Near 2 GiB, drained as it is made and held whole: the length never
  // passes the longest a file's 32-bit length can give, to the byte.
  // A track held whole takes 2 GiB of memory: one, whose next events find
  // the edge. Under ThreadSanitizer, whose shadow of it is several times
  // larger, only the drained tracks.
#if defined(__SANITIZE_THREAD__)
  const std::vector<std::uint64_t> drainedGaps{9, 8, 5, 4, 3, 0}, wholeGaps{};
#else
  const std::vector<std::uint64_t> drainedGaps{9, 8, 5, 4, 3, 0}, wholeGaps{5};
#endif
  const Bytes filler(std::size_t{1} << 26, 0);
  for (const bool drained : {true, false}) {
    for (const std::uint64_t gap : drained ? drainedGaps : wholeGaps) {
      Track track;
      // `gap` is the number of bytes still free when the first four-byte event is tried.
      FillTo(track, Track::kLongest - gap, drained, filler);
      track.AddMidiEvent(3, 144, 1, 60, 100);  // four bytes
      const std::string what = (drained ? "drained, " : "whole, ") + std::to_string(gap) + " bytes left";
      // An event is written whole or not at all: with 4 bytes left it fits exactly, with 3 left
      // the length stays where it was.
      if (gap >= 4) {
        EXPECT_EQ(track.Fault(), velmora::midi::TrackFault::None) << what;
        EXPECT_EQ(track.Length(), Track::kLongest - gap + 4) << what;
      } else {
        EXPECT_EQ(track.Fault(), velmora::midi::TrackFault::TrackTooLong) << what;
        EXPECT_EQ(track.Length(), Track::kLongest - gap) << what;
      }
      // A megabyte more of events, one at a time and as a block, changes nothing once it is full.
      for (int i = 0; i < (1 << 18); ++i) track.AddMidiEvent(1, 144, 1, 60, 100);
      const Bytes more(std::size_t{1} << 20, 0);
      // A full track still returns true here, so a caller learns of the limit from Fault and not
      // from this result.
      ASSERT_TRUE(track.AppendFollowing(more, 0));
      EXPECT_EQ(track.Fault(), velmora::midi::TrackFault::TrackTooLong) << what;
      // The final length depends on the gap: with 8 left two events fill the track exactly, with 9
      // left the third is refused with one byte still free.
      EXPECT_LE(track.Length(), Track::kLongest) << what;
      const velmora::midi::Fault fault = velmora::midi::FinishTrack(track);
      EXPECT_EQ(fault.Kind, velmora::midi::FaultKind::TrackTooLong) << what;
      EXPECT_NE(fault.Message.find("more than 2 GiB"), std::string::npos) << what;
    }
  }
}

TEST(MergeTimedEvents, MergesAStretchBetweenMarksAtATimeAsTheWholeTrack) {
  // Events every 3 ticks, some with long deltas; extra events before,
  // at and after the marks' times, and after the end.
  Track track;
  std::vector<velmora::midi::TrackMark> marks;
  std::uint64_t time = 0;
  for (int i = 0; i < 60; ++i) {
    const int delta = i % 17 == 5 ? 300 : 3;
    // A mark pairs the offset where the next event's delta begins with the time reached before
    // that delta. The first, at i = 12, is at byte 49 and time 333: eleven events of four bytes
    // and 3 ticks, and one of five bytes and 300 ticks.
    if (i % 12 == 0 && i > 0) marks.push_back({track.Size(), time});
    track.AddMidiEvent(delta, 144, 1, 40 + i % 30, 100);
    time += static_cast<std::uint64_t>(delta);
  }
  ASSERT_FALSE(velmora::midi::FinishTrack(track));
  std::vector<velmora::midi::TimedEvent> extra;
  for (std::uint64_t t = 0; t < time + 20; t += 7) extra.push_back({t, 0x99, 42, 90});
  for (const auto& mark : marks) extra.push_back({mark.Time, 0x89, 42, 0});
  // The events at the marks were added last, so the list is put in order of time. A stable sort
  // keeps events at one time in the order they were added.
  std::stable_sort(extra.begin(), extra.end(), [](const auto& a, const auto& b) { return a.Time < b.Time; });
  const auto whole = velmora::midi::MergeTimedEvents(track.Bytes(), extra);
  ASSERT_FALSE(whole.Fault);
  const auto inStretches = velmora::midi::MergeTimedEvents(track.Bytes(), extra, marks);
  EXPECT_FALSE(inStretches.Fault);
  EXPECT_EQ(Bytes(inStretches.Bytes.begin(), inStretches.Bytes.end()), Bytes(whole.Bytes.begin(), whole.Bytes.end()));
  // A mark inside an event is passed over for the whole merge.
  std::vector<velmora::midi::TrackMark> wrong = marks;
  // The mark now points at the event's status byte, past its one-byte delta.
  wrong[1].Offset += 1;
  const auto passedOver = velmora::midi::MergeTimedEvents(track.Bytes(), extra, wrong);
  EXPECT_EQ(Bytes(passedOver.Bytes.begin(), passedOver.Bytes.end()), Bytes(whole.Bytes.begin(), whole.Bytes.end()));
}

TEST(MergeTimedEvents, EveryEventReachesTheTrackBeforeAtAndAfterItsEnd) {
  Track track;
  track.AddMidiEvent(10, 144, 1, 60, 100);
  track.AddMidiEvent(20, 128, 1, 60, 0);
  ASSERT_FALSE(velmora::midi::FinishTrack(track));
  // The track's own events fall at 10 and 30, so these come before the first, together with the
  // last, and twice after the end.
  const std::vector<velmora::midi::TimedEvent> extra{
      {5, 0x99, 36, 100}, {30, 0x99, 38, 100}, {31, 0x99, 40, 100}, {90, 0x89, 38, 0}};
  const auto merged = velmora::midi::MergeTimedEvents(track.Bytes(), extra);
  ASSERT_FALSE(merged.Fault);
  // The track's own events first at equal times; the end of the track moves to the last event.
  const Bytes expected{5, 0x99, 36, 100, 5, 0x91, 60, 100, 20, 0x81, 60, 0, 0, 0x99, 38, 100,
                       1, 0x99, 40, 100, 59, 0x89, 38, 0, 0, 0xFF, 0x2F, 0x00};
  EXPECT_EQ(Bytes(merged.Bytes.begin(), merged.Bytes.end()), expected);
  // A track of nothing but its end takes them all too.
  Track empty;
  ASSERT_FALSE(velmora::midi::FinishTrack(empty));
  const auto filled = velmora::midi::MergeTimedEvents(empty.Bytes(), extra);
  // Without the track's own events the deltas run between the extra ones: 5, then 30 - 5 = 25,
  // then 1 and 59.
  const Bytes expectedAlone{5, 0x99, 36, 100, 25, 0x99, 38, 100, 1, 0x99, 40, 100, 59, 0x89, 38, 0, 0, 0xFF, 0x2F, 0x00};
  EXPECT_EQ(Bytes(filled.Bytes.begin(), filled.Bytes.end()), expectedAlone);
}

// A bend is split into seven-bit halves, low one first, while the words and longs are whole bytes,
// high one first. 8448 is 66 * 128, so its high half is 0x42.
TEST(ByteHelpers, SplitValuesAsTheFileFormatNeeds) {
  EXPECT_EQ(velmora::midi::PitchBendBytes(8192), (std::pair<std::uint8_t, std::uint8_t>{0x00, 0x40}));
  EXPECT_EQ(velmora::midi::PitchBendBytes(8448), (std::pair<std::uint8_t, std::uint8_t>{0x00, 0x42}));
  // Values outside 0 to 16383 still give bytes below 0x80: 16384 wraps to zero, and -1 gives a low
  // half of 0x7F with a high half of 0.
  EXPECT_EQ(velmora::midi::PitchBendBytes(16384), (std::pair<std::uint8_t, std::uint8_t>{0x00, 0x00}));
  EXPECT_EQ(velmora::midi::PitchBendBytes(-1), (std::pair<std::uint8_t, std::uint8_t>{0x7F, 0x00}));
  EXPECT_EQ(velmora::midi::BigEndianWord(30), (std::array<std::uint8_t, 2>{0x00, 0x1E}));
  EXPECT_EQ(velmora::midi::BigEndianWord(0x1234), (std::array<std::uint8_t, 2>{0x12, 0x34}));
  EXPECT_EQ(velmora::midi::BigEndianLong(300), (std::array<std::uint8_t, 4>{0x00, 0x00, 0x01, 0x2C}));
  EXPECT_EQ(velmora::midi::BigEndianLong(70000), (std::array<std::uint8_t, 4>{0x00, 0x01, 0x11, 0x70}));
  EXPECT_EQ(velmora::midi::BigEndianLong(0x7F123456), (std::array<std::uint8_t, 4>{0x7F, 0x12, 0x34, 0x56}));
}

}  // namespace
