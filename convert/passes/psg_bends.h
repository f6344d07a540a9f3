// PSG slides and vibratos as bends of one note: the PSG has no key, so a
// pitch that moves every frame comes out of the chip as a note a frame.
#pragma once

#include <span>

#include "convert/passes/pass.h"
#include "convert/request.h"
#include "midi/track_messages.h"

namespace velmora::convert {

// On `channels` of the track, timed in frames: a note ended and another
// struck in the same frame, no louder and within `range` semitones of the
// note first struck, continues that note bent to the new pitch when the
// pitch last moved at most a frame before (a slide, a vibrato or a trill).
// The level under a continued note follows: its expression is scaled by the
// velocity each restrike had. Each channel that bends gets its range set up
// first; a note struck anew after a bend is struck unbent.
void BendSlides(midi::TrackMessages& track, std::span<const int> channels, int range);

// The pass, or none when `request` does not ask for it.
PassPointer PsgBendsPass(const Request& request);

}  // namespace velmora::convert
