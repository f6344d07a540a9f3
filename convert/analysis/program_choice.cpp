#include "convert/analysis/program_choice.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "convert/chips/dynamics.h"

namespace velmora::convert {
namespace {

// The reference voices: libOPNMIDI's xg.wopn (MIT, Vitaliy Novichkov), its
// General MIDI set and their variations, heard by this model.
constexpr ReferenceVoice kReference[] = {
#include "convert/analysis/fm_reference.inc"
};

constexpr int kFirstSynthEffect = 96, kLastSynthEffect = 103, kFirstPercussive = 112;
constexpr std::size_t kFewestPitchesOfATune = 4;
// Lead 7 plays a fifth above each note as well, the Orchestra Hit a chord:
// pitches the voice never sounds.
constexpr int kFifths = 86, kOrchestraHit = 55;
constexpr std::size_t kBelowC3 = 48;

// How much of each part of a voice's make-up a listener notices: a carrier
// more or less, three steps of feedback, an octave of multiple, eight steps
// of a rate, four of sustain level or release, a step of detune spread, half
// the full level of modulation, an SSG envelope.
constexpr VoiceShape kShapeScale{1, 3, 1, 8, 8, 4, 8, 4, 1, 0.5, 1};
// The sound counts a tenth as much as the make-up: voices built alike sound
// alike at every note, where one measure of a sound can mislead.
constexpr double kSoundWeight = 0.1;

double ShapeDistance(const VoiceShape& a, const VoiceShape& b) {
  double sum = 0;
  for (std::size_t k = 0; k < a.size(); ++k) {
    const double term = (a[k] - b[k]) / kShapeScale[k];
    sum += term * term;
  }
  return sum;
}

double Distance(const std::array<SoundFeatures, kMeasuredNotes.size()>& heard, const VoiceShape& shape,
                std::size_t nearest, const ReferenceVoice& reference) {
  double sound = 0;
  for (std::size_t i = 0; i < kMeasuredNotes.size(); ++i) {
    sound += (i == nearest ? 1.0 : 0.1) * SoundDistance(heard[i], reference.Heard[i]);
  }
  return kSoundWeight * sound + ShapeDistance(shape, reference.Shape);
}

// How much nearer the part the song gives a voice brings each family of
// eight programs: a bass line to the basses, chords to the organs, strings,
// ensembles, brass and pads, a lead line to the leads, reeds, pipes and brass.
double PartWeight(int family, const VoicePart& part) {
  constexpr int kOrgan = 2, kBass = 4, kStrings = 5, kEnsemble = 6, kBrass = 7, kReed = 8, kPipe = 9, kLead = 10,
                kPad = 11;
  double weight = 1;
  const bool bass = part.Low > 0.5;
  if (family == kBass) weight *= bass ? 0.5 : part.Low < 0.2 ? 2 : 1;
  if (part.Chords >= 0.3 && (family == kOrgan || family == kStrings || family == kEnsemble || family == kBrass ||
                             family == kPad)) {
    weight *= 0.6;
  }
  if (part.Lead && !bass && (family == kLead || family == kReed || family == kPipe || family == kBrass)) weight *= 0.7;
  return weight;
}

// The families that what a sound says brings nearer, and how much nearer:
// a slow swell held is strings, an ensemble, brass or a pad; a held sine of
// one partial a pipe; a held voice of many carriers struck at full an organ;
// a held bright square a lead or a reed; a held note that brightens as it
// comes in brass; and a struck note that dies away a piano, a bell, a
// guitar, a bass, a plucked instrument or a drum.
struct Favoured {
  std::uint32_t Families = 0;  // a bit a family of eight programs
  double Weight = 1;
};

Favoured FavouredBy(const SoundFeatures& sound, const VoiceShape& shape) {
  constexpr std::uint32_t kPiano = 1u << 0, kChromatic = 1u << 1, kOrgan = 1u << 2, kGuitar = 1u << 3,
                          kBass = 1u << 4, kStrings = 1u << 5, kEnsemble = 1u << 6, kBrass = 1u << 7,
                          kReed = 1u << 8, kPipe = 1u << 9, kLead = 1u << 10, kPad = 1u << 11, kEthnic = 1u << 13,
                          kDrums = 3u << 14;
  const bool sudden = sound.Attack < -1.0, swells = sound.Attack > -0.8;
  const bool holds = sound.Sustain > -6, diesAway = sound.Sustain < -20;
  const bool steady = std::abs(sound.Bloom) < 0.2, harmonic = sound.Harmonic > 0.9;
  if (swells && holds) return {kStrings | kEnsemble | kBrass | kPad, 0.7};
  if (holds && steady && harmonic && sound.Brightness < 0.05) return {kPipe, 0.3};
  if (holds && sudden && shape[0] >= 3 && shape[9] < 0.1) return {kOrgan, 0.7};
  if (holds && sound.Odd > 6 && sound.Brightness > 0.5) return {kLead | kReed, 0.7};
  // Its attack between a few and a hundred milliseconds, a third of an octave brighter after it.
  if (harmonic && sound.Bloom > 0.3 && sound.Sustain > -10 && sound.Attack > -1.25 && sound.Attack < -0.85) {
    return {kBrass, 0.5};
  }
  if (diesAway && sudden) return {kPiano | kChromatic | kGuitar | kBass | kEthnic | kDrums, 0.7};
  return {};
}

// A voice holds its notes where it is still within 15 dB of its peak after
// 0.9 s; a program dies away under it where it is 30 dB down by then.
constexpr double kHeldDb = -15, kDiesAwayDb = -30;

// The median of `count` notes counted by pitch: the note at place count / 2 in order.
int MedianOf(const std::array<std::size_t, 128>& counts, std::size_t count) {
  std::size_t seen = 0;
  for (std::size_t n = 0; n < counts.size(); ++n) {
    seen += counts[n];
    if (seen > count / 2) return static_cast<int>(n);
  }
  return 127;
}

// How near each reference voice's own neighbours are: the root of its mean
// distance to the five nearest others. A voice among many alike is near
// anything only by being central, so distances to it count as far as its
// neighbours stand.
std::vector<double> LocalScales(std::span<const ReferenceVoice> reference, std::size_t nearest) {
  constexpr std::size_t kNeighbours = 5;
  constexpr double kLeast = 1e-3;
  std::vector<double> scales(reference.size(), 1.0);
  std::vector<double> others;
  for (std::size_t r = 0; r < reference.size(); ++r) {
    others.clear();
    for (std::size_t o = 0; o < reference.size(); ++o) {
      if (o != r) others.push_back(Distance(reference[r].Heard, reference[r].Shape, nearest, reference[o]));
    }
    const std::size_t count = std::min(kNeighbours, others.size());
    if (count == 0) continue;
    std::partial_sort(others.begin(), others.begin() + static_cast<std::ptrdiff_t>(count), others.end());
    double mean = 0;
    for (std::size_t k = 0; k < count; ++k) mean += others[k] / static_cast<double>(count);
    scales[r] = std::sqrt(std::max(mean, kLeast));
  }
  return scales;
}

// The checked-in table's scales, worked out once for each measured note.
const std::vector<double>& TableScales(std::size_t nearest) {
  static const std::array<std::vector<double>, kMeasuredNotes.size()> scales = [] {
    std::array<std::vector<double>, kMeasuredNotes.size()> all;
    for (std::size_t i = 0; i < all.size(); ++i) all[i] = LocalScales(kReference, i);
    return all;
  }();
  return scales[nearest];
}

}  // namespace

std::span<const ReferenceVoice> ReferenceVoices() { return kReference; }

VoiceShape ShapeOf(const FmVoice& voice) {
  // A carrier more than 30 dB below the loudest is not heard in the voice.
  constexpr int kHeardLevels = 40;
  int loudest = 127;
  for (int slot = 0; slot < 4; ++slot) {
    if (voice.IsCarrier(slot)) loudest = std::min(loudest, voice.Operators[static_cast<std::size_t>(slot)].TotalLevel & 0x7F);
  }
  double carriers = 0, octave = 0, attack = 0, decay = 0, level = 0, sustain = 0, release = 0, modulation = 0;
  double detune = 0, detuneSquares = 0;
  bool ssg = false;
  for (int slot = 0; slot < 4; ++slot) {
    const FmOperator& op = voice.Operators[static_cast<std::size_t>(slot)];
    ssg |= (op.SsgEg & 0x08) != 0;
    if (!voice.IsCarrier(slot)) {
      modulation += TotalLevelAmplitude(op.TotalLevel);
      continue;
    }
    if ((op.TotalLevel & 0x7F) > loudest + kHeardLevels) continue;
    const int multiple = op.DetuneMultiple & 0x0F;
    const int detuneBits = (op.DetuneMultiple >> 4) & 7;
    const double signedDetune = detuneBits < 4 ? detuneBits : -(detuneBits - 4);
    carriers += 1;
    octave += multiple == 0 ? -1.0 : std::log2(multiple);
    attack += op.ScaleAttack & 0x1F;
    decay += op.AmDecay & 0x1F;
    level += op.SustainRelease >> 4;
    sustain += op.SustainRate & 0x1F;
    release += op.SustainRelease & 0x0F;
    detune += signedDetune;
    detuneSquares += signedDetune * signedDetune;
  }
  const double spread =
      carriers > 1 ? std::sqrt(std::max(0.0, detuneSquares / carriers - (detune / carriers) * (detune / carriers))) : 0;
  return {carriers,          static_cast<double>(voice.Feedback()), octave / carriers, attack / carriers,
          decay / carriers,  level / carriers,                      sustain / carriers, release / carriers,
          spread,            modulation,                            ssg ? 1.0 : 0.0};
}


std::vector<VoicePart> PartsOf(const FoundVoices& found) {
  std::vector<VoicePart> parts(found.Voices.size());
  std::vector<std::size_t> chords(found.Voices.size());
  // A key on is part of a chord where another channel strikes the same
  // voice within a frame or two of it.
  constexpr std::int64_t kTogether = 2;
  const std::vector<VoiceUse>& uses = found.Uses;
  // How often each voice, and the song, plays each note.
  std::vector<std::array<std::size_t, 128>> own(found.Voices.size());
  std::array<std::size_t, 128> all{};
  for (std::size_t i = 0; i < uses.size(); ++i) {
    const auto note = static_cast<std::size_t>(std::clamp<int>(uses[i].Note, 0, 127));
    ++own[uses[i].Voice][note];
    ++all[note];
    auto joins = [&](const VoiceUse& other) { return other.Voice == uses[i].Voice && other.Channel != uses[i].Channel; };
    bool chord = false;
    for (std::size_t j = i; j-- > 0 && uses[i].Frame - uses[j].Frame <= kTogether && !chord;) chord = joins(uses[j]);
    for (std::size_t j = i + 1; j < uses.size() && uses[j].Frame - uses[i].Frame <= kTogether && !chord; ++j) {
      chord = joins(uses[j]);
    }
    chords[uses[i].Voice] += chord ? 1 : 0;
  }
  for (std::size_t v = 0; v < parts.size(); ++v) {
    const std::array<std::size_t, 128>& played = own[v];
    std::size_t count = 0, low = 0, pitches = 0;
    for (std::size_t n = 0; n < played.size(); ++n) {
      count += played[n];
      low += n < kBelowC3 ? played[n] : 0;
      pitches += played[n] != 0 ? 1 : 0;
    }
    if (count == 0) continue;
    VoicePart& part = parts[v];
    part.Note = MedianOf(played, count);
    part.Pitches = pitches;
    part.Low = static_cast<double>(low) / static_cast<double>(count);
    part.Chords = static_cast<double>(chords[v]) / static_cast<double>(count);
    // A lead stands out above the other voices' notes, so a song of one voice has none.
    std::array<std::size_t, 128> rest{};
    std::size_t restCount = 0;
    for (std::size_t n = 0; n < rest.size(); ++n) {
      rest[n] = all[n] - own[v][n];
      restCount += rest[n];
    }
    constexpr int kAboveTheRest = 5;
    part.Lead = restCount > 0 && part.Chords < 0.1 && part.Note >= MedianOf(rest, restCount) + kAboveTheRest;
  }
  return parts;
}

bool StrikesLikeADrum(const std::array<SoundFeatures, kMeasuredNotes.size()>& heard, const VoicePart& part) {
  return DiesAwayLikeADrum(heard[MeasuredIndex(part.Note)]) && part.Pitches < kFewestPitchesOfATune;
}

bool StrikesLikeADrum(const FmVoice& voice, const std::array<SoundFeatures, kMeasuredNotes.size()>& heard,
                      const VoicePart& part) {
  return StrikesLikeADrum(heard, part) || (voice.OwnFrequencies && part.Pitches < kFewestPitchesOfATune);
}

int ChooseProgram(const std::array<SoundFeatures, kMeasuredNotes.size()>& heard, const VoiceShape& shape,
                  const VoicePart& part, std::span<const ReferenceVoice> reference) {
  const std::size_t nearest = MeasuredIndex(part.Note);
  const bool drum = StrikesLikeADrum(heard, part);
  const bool held = heard[nearest].Sustain > kHeldDb;
  const Favoured favoured = FavouredBy(heard[nearest], shape);
  // Each program by its nearest reference voice.
  std::array<double, 128> byReference;
  byReference.fill(std::numeric_limits<double>::infinity());
  const bool table = reference.data() == ReferenceVoices().data() && reference.size() == ReferenceVoices().size();
  std::vector<double> given;
  if (!table) given = LocalScales(reference, nearest);
  const std::vector<double>& scales = table ? TableScales(nearest) : given;
  for (std::size_t r = 0; r < reference.size(); ++r) {
    double& d = byReference[static_cast<std::size_t>(reference[r].Program & 127)];
    d = std::min(d, Distance(heard, shape, nearest, reference[r]) / scales[r]);
  }
  int best = -1, bestEffect = -1;
  double closest = std::numeric_limits<double>::infinity(), closestEffect = closest;
  for (int program = 0; program < 128; ++program) {
    if (program >= kFirstPercussive && !drum) continue;
    if (program == kFifths || program == kOrchestraHit) continue;
    if (!PlaysAt(program, part.Note)) continue;
    if (held && GmSound(program, nearest).Sustain < kDiesAwayDb) continue;
    const double d = byReference[static_cast<std::size_t>(program)] * PartWeight(program / 8, part) *
                     ((favoured.Families >> (program / 8) & 1u) != 0 ? favoured.Weight : 1.0);
    const bool effect = program >= kFirstSynthEffect && program <= kLastSynthEffect;
    double& bar = effect ? closestEffect : closest;
    if (d < bar) {
      bar = d;
      (effect ? bestEffect : best) = program;
    }
  }
  // A synth effect only where nothing else comes near.
  if (bestEffect >= 0 && (best < 0 || 2 * closestEffect < closest)) return bestEffect;
  return std::max(best, 0);
}

int ChooseProgram(const FmVoice& voice, const VoicePart& part) {
  return ChooseProgram(Heard(voice), ShapeOf(voice), part);
}

}  // namespace velmora::convert
