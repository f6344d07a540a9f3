// Dynamics: notes as loud as the chips play them, in their velocities.
#include <gtest/gtest.h>

#include <cmath>

#include "convert/convert.h"
#include "tests/midi_reader.h"
#include "tests/test_support.h"

namespace {

using namespace velmora::test;

std::vector<ReadEvent> EventsOf(const Bytes& log, int channel, bool dynamics = true) {
  Options options;
  options.Dynamics = dynamics;
  return SingleTrackEventsOn(log, options, channel);
}

int VelocityOfFirstNote(const std::vector<ReadEvent>& events) {
  for (const ReadEvent& event : events) {
    if ((event.Message[0] & 0xF0) == 0x90 && event.Message[2] > 0) return event.Message[2];
  }
  return -1;
}

// A note on FM channel 0 with algorithm `algorithm`, its carrier (operator 4) at `level`.
Log FmNote(int level, int algorithm = 0) {
  Log log;
  log.Fm(0, 0xB0, algorithm).Fm(0, 0x4C, level).Fm(0, 0xA4, 0x22).Fm(0, 0xA0, 0x84).Fm(0, 0x28, 0xF0).Frame(4);
  return log;
}

struct LevelCase {
  int level;
  int velocity;  // 127 times the square root of the amplitude, 0.75 dB a step
};

class FmLevels : public ::testing::TestWithParam<LevelCase> {};

TEST_P(FmLevels, GiveTheVelocityOfTheirLoudness) {
  EXPECT_EQ(VelocityOfFirstNote(EventsOf(FmNote(GetParam().level).bytes(), 0)), GetParam().velocity);
  // Without dynamics, every note is struck at full velocity.
  EXPECT_EQ(VelocityOfFirstNote(EventsOf(FmNote(GetParam().level).bytes(), 0, false)), 127);
}

INSTANTIATE_TEST_SUITE_P(Levels, FmLevels,
                         ::testing::Values(LevelCase{0, 127}, LevelCase{12, 76}, LevelCase{24, 45}, LevelCase{48, 16}),
                         [](const auto& info) { return "level_" + std::to_string(info.param.level); });

TEST(Dynamics, OnlyTheCarriersOfTheAlgorithmCount) {
  // Algorithm 4's carriers are operators 2 and 4 (registers 0x48 and 0x4C); a modulator's level is no loudness.
  Log quietModulator = FmNote(0, 4);
  EXPECT_EQ(VelocityOfFirstNote(EventsOf(Log().Fm(0, 0x44, 80).Append(quietModulator.bytes()).bytes(), 0)), 127);
  Log quietCarrier = FmNote(0, 4);
  const int velocity = VelocityOfFirstNote(EventsOf(Log().Fm(0, 0x48, 24).Append(quietCarrier.bytes()).bytes(), 0));
  // The mean of 1 and 18 dB down.
  EXPECT_EQ(velocity, static_cast<int>(std::lround(127 * std::sqrt((1 + std::pow(10, -18.0 / 20)) / 2))));
}

TEST(Dynamics, ALevelChangeUnderANoteIsExpressionAndTheNextNoteStartsAtFull) {
  Log log = FmNote(12);
  log.Fm(0, 0x4C, 24).Frame(2);  // 9 dB quieter than struck
  log.Fm(0, 0x28, 0x00).Frame(1).Fm(0, 0x28, 0xF0).Frame(2);
  std::vector<Bytes> controls;
  for (const ReadEvent& event : EventsOf(log.bytes(), 0)) {
    const Bytes& m = event.Message;
    if ((m[0] & 0xF0) == 0xB0 && (m[1] == 11 || m[1] == 7)) controls.push_back(m);
    if ((m[0] & 0xF0) == 0x90 && m[2] > 0) controls.push_back(m);
  }
  // Played by a synth as the velocity's square times the expression's: 18 dB down from full in all.
  const int expression =
      static_cast<int>(std::lround(127 * std::sqrt(std::pow(10, -18.0 / 20) / std::pow(76 / 127.0, 2))));
  EXPECT_EQ(controls, (std::vector<Bytes>{{0xB0, 7, 100},  // the channel's volume, left for the mix
                                          {0x90, 60, 76},
                                          {0xB0, 11, static_cast<std::uint8_t>(expression)},
                                          {0xB0, 11, 127},  // back to full before the next note
                                          {0x90, 60, 45}}));
}

TEST(Dynamics, PsgNotesTakeTheirAttenuation) {
  // Tone 0 at attenuation 0, then, silenced, another note at 6 (12 dB down); the attenuation changes under it.
  Log log;
  log.Psg(0x90).Psg(0x8F).Psg(0x05).Frame(4);
  log.Psg(0x9F).Psg(0x80).Psg(0x00).Frame(1).Psg(0x96).Psg(0x80).Psg(0x0A).Frame(4).Psg(0x98).Frame(4);
  std::vector<int> velocities, expressions;
  for (const ReadEvent& event : EventsOf(log.bytes(), 10)) {
    const Bytes& m = event.Message;
    if ((m[0] & 0xF0) == 0x90 && m[2] > 0) velocities.push_back(m[2]);
    if ((m[0] & 0xF0) == 0xB0 && m[1] == 11) expressions.push_back(m[2]);
  }
  const int velocity = static_cast<int>(std::lround(127 * std::sqrt(std::pow(10, -12.0 / 20))));
  // Attenuation 8 under the note struck at 6: 16 dB down in all.
  const int expression =
      static_cast<int>(std::lround(127 * std::sqrt(std::pow(10, -16.0 / 20) / std::pow(velocity / 127.0, 2))));
  EXPECT_EQ(velocities, (std::vector<int>{127, velocity}));
  EXPECT_EQ(expressions, (std::vector<int>{expression}));
}

}  // namespace
