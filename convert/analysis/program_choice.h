// The General MIDI program a musician would name for an FM voice: the
// program of the reference voices (voices people built to sound like each
// program) that the voice sounds and is built most like, weighed by the
// part the song gives it.
#pragma once

#include <array>
#include <cstddef>
#include <span>
#include <vector>

#include "convert/analysis/fm_voices.h"
#include "convert/analysis/voice_sound.h"

namespace velmora::convert {

// How a voice is built, as a listener hears its make-up: how many carriers,
// the feedback, the carriers' mean octave of multiple, their mean attack,
// first decay, sustain level, second decay and release rates, how far their
// detunes spread, the modulators' summed level, and whether an SSG envelope
// runs.
using VoiceShape = std::array<double, 11>;
VoiceShape ShapeOf(const FmVoice& voice);

// A voice built to sound like `Program`, heard at kMeasuredNotes.
struct ReferenceVoice {
  int Program = 0;
  std::array<SoundFeatures, kMeasuredNotes.size()> Heard{};
  VoiceShape Shape{};
};

// The reference voices checked in, derived from a published bank.
std::span<const ReferenceVoice> ReferenceVoices();

// What the song does with a voice.
struct VoicePart {
  int Note = 60;                        // the median of its notes
  std::size_t Pitches = kManyPitches;   // how many notes it plays
  double Low = 0;                       // the share of its notes below C3
  double Chords = 0;                    // the share of its notes struck while it sounds on another channel
  bool Lead = false;                    // a line of single notes above the song's other FM parts
};

// The parts of each of `found`'s voices.
std::vector<VoicePart> PartsOf(const FoundVoices& found);

// Whether a voice that sounds as `heard` strikes like a drum in the song's
// `part`: it dies away as a drum does, and plays few pitches.
bool StrikesLikeADrum(const std::array<SoundFeatures, kMeasuredNotes.size()>& heard, const VoicePart& part);
// The same for `voice`: one whose operators sound at frequencies of their
// own (channel 3's special mode), struck at few pitches, makes sounds its
// notes do not set, a drum's or an effect's, however long it rings; how it
// sounds at its notes tells which.
bool StrikesLikeADrum(const FmVoice& voice, const std::array<SoundFeatures, kMeasuredNotes.size()>& heard,
                      const VoicePart& part);

// The program for a voice that sounds as `heard` and is built as `shape`,
// in the song's `part`, by `reference`. The percussive programs (112 to 127)
// go only to a voice that dies away as a drum does and plays few pitches;
// the synth effects (96 to 103) only where nothing else comes near; a voice
// that holds its notes gets no program that dies away under them.
int ChooseProgram(const std::array<SoundFeatures, kMeasuredNotes.size()>& heard, const VoiceShape& shape,
                  const VoicePart& part, std::span<const ReferenceVoice> reference = ReferenceVoices());
int ChooseProgram(const FmVoice& voice, const VoicePart& part);

}  // namespace velmora::convert
