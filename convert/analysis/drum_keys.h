// Giving each sample of the kit its General MIDI drum key, from how it sounds.
#pragma once

#include <vector>

#include "convert/analysis/drum_kit.h"
#include "midi/timed_events.h"

namespace velmora::convert {

enum class DrumGroup { Kick, Snare, Hat, Tom, Cymbal, Other };

// The group of a sample; `severalRates` when its content was played at
// more than one rate, which drivers do to pitch toms and timpani.
DrumGroup GroupOf(const SampleSound& sound, bool severalRates);

// Sets every sample's Key: each its own, stable for the song.
void AssignDrumKeys(std::vector<KitSample>& kit);

// The note on and note off of every hit on the drum channel, by time in
// frames: a hit ends when its sample does, or at the next hit of its key.
std::vector<midi::TimedEvent> DrumHitEvents(const DrumKit& kit);

}  // namespace velmora::convert
