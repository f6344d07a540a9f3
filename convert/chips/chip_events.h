// Where the chips' events go: one track, with the notes it has sounding and,
// for the PSG drums, what the noise was at each noise note it strikes.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "convert/chips/chip_state.h"
#include "convert/chips/sounding_notes.h"
#include "midi/track.h"

namespace velmora::convert {

// The noise channel's setting when it strikes a note.
struct NoiseStrike {
  std::uint8_t Rate = 0;  // 0 high, 1 middle, 2 low, 3 tone 2's period
  bool White = true;      // else periodic
  std::int16_t Period = 0;  // at rate 3, tone 2's period
};

// Where a piece's note was struck on a channel whose expression the piece
// did not know: the track's offset of the note's event.
struct UnknownExpression {
  std::size_t At = 0;
  int Channel = 0;
};

// How long each PSG tone channel sounded a note at each attenuation, in
// frames: what the chip plays, which a note's velocity and expression cannot
// always show (an expression goes no higher than the level the note was
// struck at). Counted with dynamics only.
struct PsgLevels {
  std::array<std::array<std::int64_t, 16>, 3> Frames{};
  std::array<std::int64_t, 3> Since{};  // by channel, the frame its level was last counted to
  std::int64_t Frame = 0;               // the frame of the PSG write being handled

  // What `other`, a piece that follows, counted.
  void Add(const PsgLevels& other) {
    for (std::size_t c = 0; c < Frames.size(); ++c) {
      for (std::size_t a = 0; a < Frames[c].size(); ++a) Frames[c][a] += other.Frames[c][a];
    }
  }
};

struct ChipEvents {
  midi::Track Track;
  SoundingNotes Sounding;
  std::vector<NoiseStrike> NoiseStrikes;
  std::vector<UnknownExpression> UnknownExpressions;
  PsgLevels Levels;

  // With dynamics, each note is struck at full expression: sent back to full
  // before it when it was not, or noted when the piece cannot tell.
  void ExpressionToFull(std::uint8_t& expression, int channel) {
    if (expression == kExpressionUnknown) {
      UnknownExpressions.push_back({Track.Size(), channel});
    } else if (expression != 127) {
      Track.Add(midi::kControlChange, channel, midi::kExpressionController, 127);
    }
    expression = 127;
  }

  // Every note goes through these two, so that the notes sounding are known.
  void Strike(int channel, int note, int velocity = 127) {
    Track.Add(midi::kNoteOn, channel, note, velocity);
    Sounding.Start(channel, note);
  }
  void Release(int channel, int note) {
    Track.Add(midi::kNoteOff, channel, note, 0);
    Sounding.Stop(channel, note);
  }
};

}  // namespace velmora::convert
