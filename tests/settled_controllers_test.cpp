// Settled controllers: of the values a controller is given at one tick, the last.
#include "convert/passes/settled_controllers.h"

#include <gtest/gtest.h>

#include "midi/track_messages.h"
#include "tests/midi_reader.h"
#include "tests/test_support.h"

namespace {

using namespace velmora::test;

const Bytes kEnd = {0x00, 0xFF, 0x2F, 0x00};

Bytes Settled(const Bytes& events) {
  return WithMessagesChanged(events, [](velmora::midi::TrackMessages& messages) { velmora::convert::SettleControllers(messages); });
}

struct SettleCase {
  const char* name;
  Bytes events, expected;  // without the end of track
};

class SettleControllers : public ::testing::TestWithParam<SettleCase> {};

TEST_P(SettleControllers, KeepTheLastValueAtEachTick) {
  EXPECT_EQ(Settled(GetParam().events), Concat({GetParam().expected, kEnd}));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SettleControllers,
    ::testing::Values(
        // The set-up pan, then the song's own at the same tick.
        SettleCase{"pan set up then given", Concat({Control(0, 0, 10, 63), Control(0, 0, 10, 95)}),
                   Control(0, 0, 10, 95)},
        SettleCase{"expression written four times",
                   Concat({NoteOn(4, 1, 60), Control(6, 1, 11, 126), Control(0, 1, 11, 124), Control(0, 1, 11, 122),
                           Control(0, 1, 11, 127)}),
                   Concat({NoteOn(4, 1, 60), Control(6, 1, 11, 127)})},
        // The pause before a value left out goes to the next event.
        SettleCase{"a note between", Concat({Control(3, 2, 7, 90), NoteOn(0, 2, 64), Control(0, 2, 7, 100)}),
                   Concat({NoteOn(3, 2, 64), Control(0, 2, 7, 100)})},
        SettleCase{"at other ticks", Concat({Control(0, 0, 7, 90), Control(1, 0, 7, 100)}),
                   Concat({Control(0, 0, 7, 90), Control(1, 0, 7, 100)})},
        SettleCase{"other channels and controllers",
                   Concat({Control(0, 0, 7, 90), Control(0, 1, 7, 91), Control(0, 0, 10, 20), Control(0, 0, 11, 5)}),
                   Concat({Control(0, 0, 7, 90), Control(0, 1, 7, 91), Control(0, 0, 10, 20), Control(0, 0, 11, 5)})},
        // A parameter chosen and entered, then the null parameter: every step stays.
        SettleCase{"parameter entry",
                   Concat({Control(0, 3, 101, 0), Control(0, 3, 100, 0), Control(0, 3, 6, 12), Control(0, 3, 38, 0),
                           Control(0, 3, 101, 127), Control(0, 3, 100, 127), Control(0, 3, 0, 1), Control(0, 3, 0, 2)}),
                   Concat({Control(0, 3, 101, 0), Control(0, 3, 100, 0), Control(0, 3, 6, 12), Control(0, 3, 38, 0),
                           Control(0, 3, 101, 127), Control(0, 3, 100, 127), Control(0, 3, 0, 1), Control(0, 3, 0, 2)})}),
    CaseName<::testing::TestParamInfo<SettleCase>>);

}  // namespace
