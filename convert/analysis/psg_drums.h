// Many games play their hats and snares on the PSG's noise channel. This
// pass turns such noise notes into General MIDI drum hits, by the noise's
// rate, its kind and how long the note lasts; periodic noise that follows
// tone 2's period (rate 3) buzzes at a pitch, a bass or an effect, and stays
// a note. White noise at tone 2's period is how drivers tune their hats.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "convert/chips/chip_events.h"
#include "midi/track_messages.h"

namespace velmora::convert {

// The drum key of a noise note of `frames` frames.
int PsgDrumKey(const NoiseStrike& noise, std::uint64_t frames);

// The MIDI channel the hits take in the single track, apart from the DAC's,
// so that a split file gives them a track of their own; it plays them on
// the drum channel.
inline constexpr int kPsgDrumTrackChannel = 14;
// The MIDI channel the scan writes the PSG's noise on.
inline constexpr int kPsgNoiseChannel = 13;

// The share of its power the chip lets be heard of white noise struck as
// `noise`: noise running at a short tone 2 period shifts faster than can be heard.
double HeardShare(const NoiseStrike& noise);

// Makes the single track's noise notes (channel 13) that are no pitched buzz
// drum hits on `channel` (kPsgDrumTrackChannel for a file split by channel,
// else the drum channel), `strikes` telling of each. Gives the hits' mean
// HeardShare, each weighed by its velocity's power; 1 where there are none.
double PsgNoiseAsDrums(midi::TrackMessages& track, std::span<const NoiseStrike> strikes, int channel);

}  // namespace velmora::convert
