// Where the chips' events go: one track, with the notes it has sounding and,
// for the PSG drums, what the noise was at each noise note it strikes.
#pragma once

#include <cstdint>
#include <vector>

#include "convert/chips/sounding_notes.h"
#include "midi/track.h"

namespace velmora::convert {

// The noise channel's setting when it strikes a note.
struct NoiseStrike {
  std::uint8_t Rate = 0;  // 0 high, 1 middle, 2 low, 3 tone 2's period
  bool White = true;      // else periodic
};

struct ChipEvents {
  midi::Track Track;
  SoundingNotes Sounding;
  std::vector<NoiseStrike> NoiseStrikes;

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
