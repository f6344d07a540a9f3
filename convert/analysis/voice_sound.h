// How an FM voice sounds: the voice played by a small model of the YM2612's
// operators, and measured as each program of FluidR3_GM was
// (tools/sound_features.py), and the programs' measured sounds.
#pragma once

#include <array>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <span>
#include <string_view>
#include <tuple>
#include <vector>

#include "convert/analysis/drum_kit.h"
#include "convert/analysis/fm_voices.h"

namespace velmora::convert {

// Brightness (log2 of the spectral centroid, in harmonics), harmonic share
// of the power, log10 of the attack's seconds and 50 ms, the level at 0.3 s
// and at 0.9 s against the peak in dB, the odd harmonics above the first
// against the even in dB, and how much brighter the note is after its first
// 50 ms, in octaves.
struct SoundFeatures {
  double Brightness = 0, Harmonic = 0, Attack = 0, Decay = 0, Sustain = 0, Odd = 0, Bloom = 0;
};

inline constexpr int kSoundRate = 22050;
// The equal-tempered frequency of MIDI note `note`, A above middle C at 440 Hz.
double NoteHz(double note);

// The notes the programs were measured at.
inline constexpr std::array<int, 4> kMeasuredNotes{36, 48, 60, 72};

// `voice` at `note`, held 1 s then released, 1.5 s at kSoundRate.
std::vector<float> PlayVoice(const FmVoice& voice, int note);
// The first `seconds` of it (at most 1.5), in the time Heard renders them: the same samples.
std::vector<float> PlayVoiceFor(const FmVoice& voice, int note, double seconds);

// How `samples` of a note at `note` sound.
SoundFeatures FeaturesOf(std::span<const float> samples, int note);

// How the voice sounds at each of kMeasuredNotes, as FeaturesOf(PlayVoice())
// measures it, the same bits in half the time.
std::array<SoundFeatures, kMeasuredNotes.size()> Heard(const FmVoice& voice);
// The same, by PlayVoice and FeaturesOf themselves.
std::array<SoundFeatures, kMeasuredNotes.size()> HeardSlowly(const FmVoice& voice);

// The sounds of the voices heard so far, for conversions run one after
// another or side by side: a voice, register for register, is measured
// once, its notes shared among the conversions that meet it while it is
// measured. Safe to use from several threads at once.
class VoiceSounds {
 public:
  using Sounds = std::array<SoundFeatures, kMeasuredNotes.size()>;
  // Heard(voice), measured now or before.
  Sounds Of(const FmVoice& voice);
  // Heard(v) for each of `voices`, in order. While the notes left are all
  // being measured by others, this thread measures a note another
  // conversion still waits for, so that none sits idle.
  std::vector<Sounds> Of(std::span<const FmVoice> voices);
  // How the voice struck at `note` and held `frames` sounds as a drum, by
  // `hear`, which is called once for all the conversions that ask.
  SampleSound StruckAsADrum(const FmVoice& voice, int note, std::int64_t frames,
                            const std::function<SampleSound()>& hear);
  // HeldPowers(voice, lengths), worked out now or before.
  std::vector<double> HeldPowersOf(const FmVoice& voice, std::span<const double> lengths);
  // How a drum sample played at `rateHz` sounds, pitch and all, as
  // MeasureSampleSound measures it: the songs of one game share their kit.
  SampleSound SampleSoundOf(std::span<const std::uint8_t> bytes, double rateHz);

 private:
  // A voice's notes: measured, and taken to be measured.
  struct VoiceNotes {
    FmVoice Voice;
    Sounds Heard{};
    std::array<bool, kMeasuredNotes.size()> Taken{};
    std::size_t Done = 0;
  };
  // A drum's sound, heard or being heard.
  struct DrumSound {
    SampleSound Sound;
    bool Heard = false;
  };
  // Takes a note of `measure` no one has taken, if any, and measures it unlocked.
  bool MeasureANote(std::unique_lock<std::mutex>& lock, const VoiceBytes& key, VoiceNotes& measure);
  std::mutex mutex_;
  std::condition_variable measured_;  // a voice's last note is measured, a note is left, or a drum heard
  std::map<VoiceBytes, VoiceNotes> heard_;
  // The voices with a note no one has taken yet.
  std::map<VoiceBytes, VoiceNotes*> untaken_;
  std::map<std::tuple<VoiceBytes, int, std::int64_t>, DrumSound> drums_;
  std::map<std::pair<VoiceBytes, std::vector<double>>, std::vector<double>> held_;
  // A sample's bytes and rate, the shorter first, then by their bytes.
  struct SampleOrder {
    bool operator()(const std::pair<std::vector<std::uint8_t>, double>& a,
                    const std::pair<std::vector<std::uint8_t>, double>& b) const;
  };
  std::map<std::pair<std::vector<std::uint8_t>, double>, SampleSound, SampleOrder> samples_;
};

// How far apart two sounds are, as a listener notices it (0: the same).
double SoundDistance(const SoundFeatures& a, const SoundFeatures& b);
// How FluidR3_GM's `program` sounds at kMeasuredNotes[measured].
SoundFeatures GmSound(int program, std::size_t measured);
// Which of kMeasuredNotes is nearest `note`.
std::size_t MeasuredIndex(int note);
// Whether `program` plays at `note`: the low instruments stop below the
// treble, the highest start above the bass.
bool PlaysAt(int program, int note);

inline constexpr std::size_t kManyPitches = static_cast<std::size_t>(-1);
// Whether a voice that sounds as `sound` dies away as a drum does.
bool DiesAwayLikeADrum(const SoundFeatures& sound);

// The rank of `program` among all 128 by closeness to the voice (0 is the closest).
int RankOf(const FmVoice& voice, int note, int program);

// The mean power of the voice's carriers over the first `seconds` of a note
// held that long, their envelopes stepped at the chip's pace with their
// SSG-EG shapes (not the sound model's, which the programs were matched
// with): 1 for one
// carrier at total level 0 held at full; carriers at one multiple and detune
// sound in phase, their amplitudes added (two such at full give 4), others
// add their powers (2).
double HeldPower(const FmVoice& voice, double seconds);
// The same for each of `lengths`, the envelopes stepped once.
std::vector<double> HeldPowers(const FmVoice& voice, std::span<const double> lengths);

// "Slap Bass 1".
std::string_view ProgramName(int program);

}  // namespace velmora::convert
