/*
 * Turns runs of short PSG notes into one held note with pitch bends, in a single forward walk over
 * the track's messages. The pass hands the track to BendSlides, which keeps one ChannelNow for
 * each channel given and, at a note off, looks ahead in the same frame for a note on that may
 * continue the note. Joined notes are marked as not kept rather than erased, and new messages are
 * gathered aside, so that indexes hold good until the walk is over.
 */
#include "convert/passes/psg_bends.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <vector>

#include "convert/chips/chip_state.h"
#include "convert/chips/psg_chip.h"
#include "convert/passes/song.h"
#include "midi/event_bytes.h"
#include "midi/track.h"

namespace velmora::convert {
namespace {

constexpr int kDefaultRange = 12;
constexpr std::uint64_t kMovingFrames = 1;

midi::TimedMessage Message(std::uint64_t time, int status, int channel, int data1, int data2 = 0) {
  midi::TimedMessage message;
  message.Time = time;
  message.Message = {static_cast<std::uint8_t>(status | channel), static_cast<std::uint8_t>(data1),
                     static_cast<std::uint8_t>(data2)};
  message.Size = 3;
  return message;
}

midi::TimedMessage Bend(std::uint64_t time, int channel, int value) {
  const auto [lsb, msb] = midi::PitchBendBytes(static_cast<std::int16_t>(value));
  return Message(time, midi::kPitchBend, channel, lsb, msb);
}

// Rounds to the nearest step, halves away from zero: one semitone up in a range of 12 is (16384 +
// 12) / 24 = 683, and one down is -683. A rise of the full range is 8192 steps, one more than a
// bend can hold above its centre, so the clamp stops it at 16383.
int BendValue(int difference, int range) {
  const int units = (difference * 8192 * 2 + (difference >= 0 ? range : -range)) / (2 * range);
  return std::clamp(kBendCentre + units, 0, 16383);
}

// Struck is the key the file holds down, Pitch the key the joined notes have reached. A note off
// is matched by Pitch, as the track still names it, then rewritten to Struck.
struct ChannelNow {
  bool Sounding = false;
  int Struck = 0;            // the note on in the track
  int Velocity = 127;        // its velocity
  int Pitch = 0;             // the pitch it sounds at now
  double Scale = 1;          // the velocity of the latest restrike against the struck one
  std::uint64_t Moved = 0;   // when the pitch last moved, or the note began
  int Bent = kBendCentre;    // the bend in force
  bool SetUp = false;        // its range set up
};

}  // namespace

void BendSlides(midi::TrackMessages& messages, std::span<const int> channels, int range) {
  midi::TimedMessages& track = messages.Messages;
  std::array<int, 16> slot{};
  slot.fill(-1);
  std::vector<ChannelNow> now(channels.size());
  for (std::size_t c = 0; c < channels.size(); ++c) slot[static_cast<std::size_t>(channels[c] & 15)] = static_cast<int>(c);
  // New messages go in before the message they are noted with, put in place together.
  std::vector<midi::InsertedMessage> inserts;
  // Held apart from the bends because they go to the front of the track, and so that the check for
  // no bends at the end does not count them.
  std::vector<midi::InsertedMessage> setUps;
  auto kind = [](const midi::TimedMessage& m) { return m.Message[0] & 0xF0; };
  auto channelOf = [](const midi::TimedMessage& m) { return m.Message[0] & 0x0F; };
  auto isOn = [&](const midi::TimedMessage& m) { return kind(m) == midi::kNoteOn && m.Message[2] != 0; };
  auto isOff = [&](const midi::TimedMessage& m) {
    return kind(m) == midi::kNoteOff || (kind(m) == midi::kNoteOn && m.Message[2] == 0);
  };
  for (std::size_t i = 0; i < track.size(); ++i) {
    midi::TimedMessage& message = track[i];
    if (!message.Kept || message.Size != 3) continue;
    const int channel = channelOf(message);
    const int s = slot[static_cast<std::size_t>(channel)];
    if (s < 0) continue;
    ChannelNow& state = now[static_cast<std::size_t>(s)];
    if (kind(message) == midi::kControlChange && message.Message[1] == midi::kExpressionController && state.Sounding &&
        state.Scale != 1) {
      // A later expression under a continued note is scaled too: struck at velocity 100 and
      // restruck at 50, a value of 90 becomes 45.
      message.Message[2] = static_cast<std::uint8_t>(std::clamp<long>(std::lround(message.Message[2] * state.Scale), 1, 127));
      continue;
    }
    if (isOff(message) && state.Sounding && message.Message[1] == state.Pitch) {
      // The next note on of the channel in this frame, if the channel strikes one.
      std::size_t next = i + 1;
      std::size_t expression = track.size();
      for (; next < track.size() && track[next].Time == message.Time; ++next) {
        const midi::TimedMessage& m = track[next];
        if (!m.Kept || channelOf(m) != channel || m.Size != 3) continue;
        if (isOn(m) || isOff(m)) break;
        if (kind(m) == midi::kControlChange && m.Message[1] == midi::kExpressionController) expression = next;
      }
      const bool restrike = next < track.size() && track[next].Time == message.Time && track[next].Kept &&
                            channelOf(track[next]) == channel && isOn(track[next]);
      if (restrike) {
        const midi::TimedMessage& on = track[next];
        const int pitch = on.Message[1], velocity = on.Message[2];
        // Moved is set again at each join, so a slide of any length goes on while its steps are at
        // most one frame apart; a pitch held for two frames is struck anew.
        const bool moving = message.Time - state.Moved <= kMovingFrames;
        // Both limits are measured from the note first struck, not from the last restrike: bends
        // do not add up, and the scale stays at 1 or below.
        if (moving && std::abs(pitch - state.Struck) <= range && velocity <= state.Velocity) {
          // The note goes on, bent; the restrike's level is the note's from here.
          message.Kept = false;
          track[next].Kept = false;
          state.Scale = static_cast<double>(velocity) / state.Velocity;
          if (expression < track.size()) {
            track[expression].Message[2] = static_cast<std::uint8_t>(
                std::clamp<long>(std::lround(track[expression].Message[2] * state.Scale), 1, 127));
          }
          const int value = BendValue(pitch - state.Struck, range);
          // The bend takes the place of the dropped note on, after any expression met on the way;
          // a restrike at the pitch already in force needs none.
          if (value != state.Bent) inserts.push_back({next, Bend(on.Time, channel, value)});
          state.Bent = value;
          state.Pitch = pitch;
          state.Moved = message.Time;
          if (!state.SetUp) {
            state.SetUp = true;
            // Parameter 0, 0 is the MIDI bend range: whole semitones, then no cents. Selecting
            // 127, 127 last closes it, so that later data entry cannot change the range.
            setUps.push_back({0, Message(0, midi::kControlChange, channel, midi::kParameterNumberHigh, 0)});
            setUps.push_back({0, Message(0, midi::kControlChange, channel, midi::kParameterNumberLow, 0)});
            setUps.push_back({0, Message(0, midi::kControlChange, channel, midi::kDataEntryHigh, range)});
            setUps.push_back({0, Message(0, midi::kControlChange, channel, midi::kDataEntryLow, 0)});
            setUps.push_back({0, Message(0, midi::kControlChange, channel, midi::kParameterNumberHigh, 127)});
            setUps.push_back({0, Message(0, midi::kControlChange, channel, midi::kParameterNumberLow, 127)});
          }
          // Goes on past the dropped note on, so that the expression scaled above is not scaled
          // twice.
          i = next;
          continue;
        }
      }
      // The note ends here, the one the track struck.
      message.Message[1] = static_cast<std::uint8_t>(state.Struck);
      state.Sounding = false;
      continue;
    }
    if (isOn(message)) {
      if (state.Bent != kBendCentre) {
        inserts.push_back({i, Bend(message.Time, channel, kBendCentre)});
        state.Bent = kBendCentre;
      }
      state.Moved = message.Time;
      state.Sounding = true;
      state.Struck = state.Pitch = message.Message[1];
      state.Velocity = std::max<int>(1, message.Message[2]);
      state.Scale = 1;
    }
  }
  if (inserts.empty()) return;
  setUps.insert(setUps.end(), inserts.begin(), inserts.end());
  midi::InsertMessages(track, setUps);
}

namespace {

class PsgBends final : public Pass {
 public:
  explicit PsgBends(int range) : range_(range) {}
  bool RunsAt(Phase phase) const override { return phase == Phase::OnTrack; }
  // On the notes once they are settled, before the programs and levels that read them.
  int Rank() const override { return 25; }
  Needs Wants() const override { return {.WholeTrack = true}; }

  std::optional<Error> Run(Phase, Song& song, FilePlan&) override {
    midi::TrackMessages* messages = song.Track.Messages();
    if (messages == nullptr) return song.Damaged("its PSG slides cannot be bent");
    constexpr std::array<int, 3> kToneChannels{kFirstPsgMidiChannel, kFirstPsgMidiChannel + 1, kFirstPsgMidiChannel + 2};
    BendSlides(*messages, kToneChannels, range_);
    return std::nullopt;
  }

 private:
  int range_;
};

}  // namespace

PassPointer PsgBendsPass(const Request& request) {
  if (!request.Options.PsgBends) return nullptr;
  // BendValue divides by the range, so one of 0 or less gives way to the default.
  return std::make_unique<PsgBends>(request.Options.BendRange > 0 ? request.Options.BendRange : kDefaultRange);
}

}  // namespace velmora::convert
