// Giving each sample of the kit its General MIDI drum key, from how it sounds.
#pragma once

#include <set>
#include <vector>

#include "convert/analysis/drum_kit.h"
#include "midi/timed_events.h"

namespace velmora::convert {

enum class DrumGroup { Kick, Snare, Hat, Tom, Cymbal, Other };

// Whether a sample sounds as a tone rather than as noise.
bool Tonal(const SampleSound& sound);

// The group of a sample, from how it sounds.
DrumGroup GroupOf(const SampleSound& sound);

// Sets every sample's Key: each its own, stable for the song. A sample
// played at several rates is grouped by its sound at the rate most of its
// plays take; a tonal one, pitched as a tom or a timpani is, takes tom keys
// across its rates, any other the keys of its group in order of pitch.
// The keys in `taken` (another part's on the drum channel) are given to none;
// `groupOf` tells each sample's group from its sound.
void AssignDrumKeys(std::vector<KitSample>& kit, const std::set<int>& taken = {},
                    DrumGroup (*groupOf)(const SampleSound&) = GroupOf);

// The note on and note off of every hit on the drum channel, by time in
// frames: a hit ends when its sample does, or at the next hit of its key.
std::vector<midi::TimedEvent> DrumHitEvents(const DrumKit& kit);

}  // namespace velmora::convert
