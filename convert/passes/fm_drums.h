// The FM voices that strike like drums (they die away as a drum does, play
// few pitches and do not sound the note written) as drum hits, in a track
// "FM drums" of a split file or on the drum channel of one track: each pitch
// of such a voice takes the General MIDI key its sound gives, as the DAC's
// samples take theirs.
#pragma once

#include <cstddef>
#include <cstdint>
#include <set>
#include <vector>

#include "convert/analysis/drum_kit.h"
#include "convert/analysis/fm_voices.h"
#include "convert/analysis/voice_sound.h"
#include "convert/passes/pass.h"
#include "convert/request.h"
#include "midi/track_messages.h"

namespace velmora::convert {

// The channel of the FM drums' track in a file split by channel, played on the drum channel.
inline constexpr int kFmDrumTrackChannel = 15;

// A pitch a drum voice strikes, and the key it takes.
struct FmDrum {
  std::size_t Voice = 0;
  int Note = 0;  // as the track has it
  std::int64_t Hits = 0;
  SampleSound Sound;  // the voice struck at that note, heard as a drum sample is
  int Key = 0;

  bool operator==(const FmDrum&) const = default;
};

// How `voice` struck at `note` and held `seconds` sounds, by the operator
// model, heard as a DAC sample is: for as long as it sounds, until it is
// 40 dB down or its key goes off (a drum voice's release is short).
SampleSound DrumSoundOf(const FmVoice& voice, int note, double seconds);

// Moves the notes that the voices of `found` marked in `drums` strike on the
// FM channels of the single track, timed in frames, to `channel`, each at
// the key of its voice and pitch; a marked voice whose most struck pitch
// sounds as its note keeps its notes. The keys in `taken` are left to the
// DAC's kit. Two strikes of a key at one time are one hit; a hit still sounding
// when its key is struck again ends there. Returns the drums, in the order
// first struck.
// With `sounds`, each drum sound is heard once for all the conversions that share them.
std::vector<FmDrum> FmVoicesAsDrums(midi::TrackMessages& track, const FoundVoices& found,
                                    const std::vector<bool>& drums, const std::set<int>& taken, int channel,
                                    VoiceSounds* sounds = nullptr);

// The pass, or none when `request` does not ask for it.
PassPointer FmDrumsPass(const Request& request);

}  // namespace velmora::convert
