/*
 * Builds short command logs, scans each one whole and checks the MIDI events, their delta times
 * and the count of trailing bytes left over. In a log 0x00 passes one frame, 0x01 and 0x02 take
 * two operands and 0x03 takes one. The first argument of an expected event is its delta in frames,
 * so lost or extra time shows there. A key write that strikes nothing is the usual probe, as it
 * yields just one centred bend.
 */
#include <gtest/gtest.h>

#include "tests/test_support.h"

namespace {

using namespace velmora::test;

TEST(ScanGymLog, AnEmptyOrFrameOnlyLogGivesOnlyTheSetUpEvents) {
  const Scanned empty = Scan({});
  EXPECT_EQ(empty.report.IgnoredTrailingBytes, 0);
  EXPECT_EQ(empty.track, SetUpEvents());
  const Scanned frames = Scan(Bytes(500, 0x00));
  EXPECT_EQ(frames.report.IgnoredTrailingBytes, 0);
  EXPECT_EQ(frames.track, SetUpEvents());
}

TEST(ScanGymLog, SkipsNonCommandBytesWithoutAddingTime) {
  EXPECT_EQ(ScanEvents(Log().Frame(2).Raw({0x04, 0x55, 0xFF, 0x80}).Frame(1).Fm(0, 0x28, 0x00).bytes()),
            Bend(3, 0, 8192));
}

// Any zero operand counted as a frame would give the second bend a delta above 0.
TEST(ScanGymLog, OperandBytesOfZeroAreNotFrames) {
  EXPECT_EQ(ScanEvents(Log().Fm(0, 0x28, 0x00).Fm(0, 0x00, 0x00).Fm(0, 0x28, 0x01).bytes()),
            Concat({Bend(0, 0, 8192), Bend(0, 1, 8192)}));
}

// 200 is past the 127 that one delta byte holds, so it is written as 0x81 0x48. The second strike
// ends the held note first, and that note off takes the whole delta.
TEST(ScanGymLog, TwoHundredFramesGiveATwoByteDeltaOnTheFirstEventOnly) {
  EXPECT_EQ(ScanEvents(Log().Fm(0, 0x28, 0xF0).Frame(200).Fm(0, 0x28, 0xF0).bytes()),
            Concat({Bend(0, 0, 8192), NoteOn(0, 0, 0), NoteOff(200, 0, 0), NoteOn(0, 0, 0)}));
}

TEST(ScanGymLog, FramesAfterTheLastEventAreDropped) {
  EXPECT_EQ(ScanEvents(Log().Fm(0, 0x28, 0x00).Frame(1000).bytes()), Bend(0, 0, 8192));
}

struct CutCase {
  const char* name;
  Bytes tail;
};

class CutLogs : public ::testing::TestWithParam<CutCase> {};

TEST_P(CutLogs, StopAtTheLastCompleteCommandAndCountTheRest) {
  const auto& c = GetParam();
  const Bytes complete = Log().Frame(1).Fm(0, 0x28, 0x00).bytes();
  const Bytes log = Log().Append(complete).Append(c.tail).bytes();
  const Scanned scanned = Scan(log);
  EXPECT_EQ(scanned.report.IgnoredTrailingBytes, static_cast<std::int64_t>(c.tail.size())) << c.name;
  EXPECT_EQ(scanned.events, Bend(1, 0, 8192)) << c.name;
}

// A tone latch waits for its second byte, so in the last case all three bytes count as trailing,
// the complete-looking latch command included.
INSTANTIATE_TEST_SUITE_P(Tails, CutLogs,
                         ::testing::Values(CutCase{"port 0, no operands", {0x01}},
                                           CutCase{"port 0, one operand", {0x01, 0x28}},
                                           CutCase{"port 1, one operand", {0x02, 0x28}},
                                           CutCase{"psg, no operand", {0x03}},
                                           CutCase{"latch, nothing after", {0x03, 0x8E}},
                                           CutCase{"latch, partner command byte only", {0x03, 0x8E, 0x03}}),
                         CaseName<::testing::TestParamInfo<CutCase>>);

TEST(ScanGymLog, ALoneCommandByteIsIgnoredAndReported) {
  const Scanned scanned = Scan({0x02});
  EXPECT_EQ(scanned.report.IgnoredTrailingBytes, 1);
  EXPECT_EQ(scanned.track, SetUpEvents());
}

TEST(ScanGymLog, APsgByteThatIsNoLatchNeedsNoPartner) {
  const Scanned scanned = Scan(Log().Psg(0x9F).bytes());
  EXPECT_EQ(scanned.report.IgnoredTrailingBytes, 0);
  EXPECT_EQ(scanned.events, Control(0, 10, 7, 0));
}

TEST(ScanGymLog, APauseTooLongForADeltaTimeFaultsTheTrack) {
  // The pause, then a key write, made whole at once.
  Bytes log(0x10000000 + 3, 0x00);
  // Indices 0 to 0x0FFFFFFF are frames, one more than the 28 bits of a four-byte delta can hold.
  // The last byte stays 0 as the key write's value.
  log[0x10000000] = 0x01;
  log[0x10000000 + 1] = 0x28;
  EXPECT_EQ(Scan(log).conversion.Events().Fault(), velmora::midi::TrackFault::DeltaTooLarge);
}

TEST(ScanGymLog, TheLongestPauseThatFitsIsWritten) {
  Bytes log(0x0FFFFFFF + 3, 0x00);
  log[0x0FFFFFFF] = 0x01;
  log[0x0FFFFFFF + 1] = 0x28;
  const Scanned scanned = Scan(log);
  EXPECT_EQ(scanned.conversion.Events().Fault(), velmora::midi::TrackFault::None);
  EXPECT_EQ(scanned.events, Bend(0x0FFFFFFF, 0, 8192));
}

}  // namespace
