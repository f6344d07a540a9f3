// The pitch an FM voice sounds at: the fundamental of the partials its
// operators make, which is the channel's frequency only when a carrier runs
// at it. A voice whose carriers run at half of it, or whose partials all
// fall on its even harmonics, sounds an octave below or above.
#pragma once

#include <span>

#include "convert/analysis/fm_voices.h"
#include "convert/passes/pass.h"
#include "convert/request.h"
#include "midi/track_messages.h"

namespace velmora::convert {

// The octaves above (or, negative, below) the channel's frequency that the
// voice's fundamental lies, from its algorithm, its operators' multiples and
// the levels of its modulators; 0 where the fundamental is no octave of the
// frequency, or no clear pitch (a bell's partials far above it).
int SoundingOctaves(const FmVoice& voice);

// Moves each FM note of the single track, timed in frames, by the octaves of
// the voice its key on played, `octaves[v]` for voice v of `found`; its note
// off with it.
void ShiftToSoundingPitch(midi::TrackMessages& track, const FoundVoices& found, std::span<const int> octaves);

// The pass, or none when `request` does not ask for it.
PassPointer SoundingPitchPass(const Request& request);

}  // namespace velmora::convert
