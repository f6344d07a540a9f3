#include <gtest/gtest.h>

#include "convert/converter_state.h"
#include "convert/log_scanner.h"
#include "convert/register_log.h"
#include "midi/track_buffer.h"
#include "tests/test_support.h"

namespace {

using namespace velmora::test;

basVelmora::ScanReport Scan(const Bytes& log) {
  basVelmora::ConversionOptions = basVelmora::DefaultConversionOptions();
  basVelmora::ResetConverter();
  basVelmora::RegisterLog.Bytes = log;
  return basVelmora::ScanGymLog();
}

Bytes EventsAfterSetUp() { return Bytes(MIDI::TrackBuffer.Bytes.begin() + 212, MIDI::TrackBuffer.Bytes.end()); }

TEST(ScanGymLog, AnEmptyOrFrameOnlyLogGivesOnlyTheSetUpEvents) {
  EXPECT_EQ(Scan({}).IgnoredTrailingBytes, 0);
  EXPECT_EQ(Track(), SetUpEvents());
  Scan(Bytes(500, 0x00));
  EXPECT_EQ(Track(), SetUpEvents());
  EXPECT_EQ(basVelmora::RegisterLog.ReadPosition, 500);
}

TEST(ScanGymLog, SkipsNonCommandBytesWithoutAddingTime) {
  Scan(Log().Frame(2).Raw({0x04, 0x55, 0xFF, 0x80}).Frame(1).Fm(0, 0x28, 0x00).bytes());
  EXPECT_EQ(EventsAfterSetUp(), Bend(3, 0, 8192));
}

TEST(ScanGymLog, OperandBytesOfZeroAreNotFrames) {
  Scan(Log().Fm(0, 0x28, 0x00).Fm(0, 0x00, 0x00).Fm(0, 0x28, 0x01).bytes());
  EXPECT_EQ(EventsAfterSetUp(), Concat({Bend(0, 0, 8192), Bend(0, 1, 8192)}));
}

TEST(ScanGymLog, TwoHundredFramesGiveATwoByteDeltaOnTheFirstEventOnly) {
  Scan(Log().Fm(0, 0x28, 0xF0).Frame(200).Fm(0, 0x28, 0xF0).bytes());
  EXPECT_EQ(EventsAfterSetUp(), Concat({Bend(0, 0, 8192), NoteOn(0, 0, 0), NoteOff(200, 0, 0), NoteOn(0, 0, 0)}));
}

TEST(ScanGymLog, FramesAfterTheLastEventAreDropped) {
  Scan(Log().Fm(0, 0x28, 0x00).Frame(1000).bytes());
  EXPECT_EQ(EventsAfterSetUp(), Bend(0, 0, 8192));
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
  const auto report = Scan(log);
  EXPECT_EQ(report.IgnoredTrailingBytes, static_cast<std::int64_t>(c.tail.size())) << c.name;
  EXPECT_EQ(EventsAfterSetUp(), Bend(1, 0, 8192)) << c.name;
}

INSTANTIATE_TEST_SUITE_P(Tails, CutLogs,
                         ::testing::Values(CutCase{"port 0, no operands", {0x01}},
                                           CutCase{"port 0, one operand", {0x01, 0x28}},
                                           CutCase{"port 1, one operand", {0x02, 0x28}},
                                           CutCase{"psg, no operand", {0x03}},
                                           CutCase{"latch, nothing after", {0x03, 0x8E}},
                                           CutCase{"latch, partner command byte only", {0x03, 0x8E, 0x03}}),
                         CaseName<::testing::TestParamInfo<CutCase>>);

TEST(ScanGymLog, ALoneCommandByteIsIgnoredAndReported) {
  EXPECT_EQ(Scan({0x02}).IgnoredTrailingBytes, 1);
  EXPECT_EQ(Track(), SetUpEvents());
}

TEST(ScanGymLog, APsgByteThatIsNoLatchNeedsNoPartner) {
  EXPECT_EQ(Scan(Log().Psg(0x9F).bytes()).IgnoredTrailingBytes, 0);
  EXPECT_EQ(EventsAfterSetUp(), Control(0, 10, 7, 0));
}

TEST(ScanGymLog, APauseTooLongForADeltaTimeFaultsTheTrack) {
  Bytes log(0x10000000, 0x00);
  log.insert(log.end(), {0x01, 0x28, 0x00});
  Scan(log);
  EXPECT_EQ(MIDI::TrackBuffer.Fault, MIDI::TrackFault::DeltaTooLarge);
}

TEST(ScanGymLog, TheLongestPauseThatFitsIsWritten) {
  Bytes log(0x0FFFFFFF, 0x00);
  log.insert(log.end(), {0x01, 0x28, 0x00});
  Scan(log);
  EXPECT_EQ(MIDI::TrackBuffer.Fault, MIDI::TrackFault::None);
  EXPECT_EQ(EventsAfterSetUp(), Bend(0x0FFFFFFF, 0, 8192));
}

}  // namespace
