#include "convert/analysis/voice_sound.h"

#include <algorithm>
#include <cmath>
#include <complex>
#include <condition_variable>
#include <cstring>
#include <limits>

#include "convert/analysis/sample_sound.h"
#include "convert/chips/dynamics.h"

namespace velmora::convert {
namespace {

constexpr double kPi = 3.141592653589793;
constexpr double kHeld = 1.0, kRendered = 1.5;
constexpr int kHarmonics = 20;

// Each program's sound at kMeasuredNotes.
constexpr double kGmSounds[128][4][7] =
#include "convert/analysis/gm_sounds.inc"
    ;

// Indexed by the program number counted from 0, so the order must not change.
constexpr std::array<std::string_view, 128> kProgramNames{
    "Acoustic Grand Piano", "Bright Acoustic Piano", "Electric Grand Piano", "Honky-tonk Piano", "Electric Piano 1",
    "Electric Piano 2", "Harpsichord", "Clavinet", "Celesta", "Glockenspiel", "Music Box", "Vibraphone", "Marimba",
    "Xylophone", "Tubular Bells", "Dulcimer", "Drawbar Organ", "Percussive Organ", "Rock Organ", "Church Organ",
    "Reed Organ", "Accordion", "Harmonica", "Tango Accordion", "Acoustic Guitar (nylon)", "Acoustic Guitar (steel)",
    "Electric Guitar (jazz)", "Electric Guitar (clean)", "Electric Guitar (muted)", "Overdriven Guitar",
    "Distortion Guitar", "Guitar Harmonics", "Acoustic Bass", "Electric Bass (finger)", "Electric Bass (pick)",
    "Fretless Bass", "Slap Bass 1", "Slap Bass 2", "Synth Bass 1", "Synth Bass 2", "Violin", "Viola", "Cello",
    "Contrabass", "Tremolo Strings", "Pizzicato Strings", "Orchestral Harp", "Timpani", "String Ensemble 1",
    "String Ensemble 2", "Synth Strings 1", "Synth Strings 2", "Choir Aahs", "Voice Oohs", "Synth Voice",
    "Orchestra Hit", "Trumpet", "Trombone", "Tuba", "Muted Trumpet", "French Horn", "Brass Section", "Synth Brass 1",
    "Synth Brass 2", "Soprano Sax", "Alto Sax", "Tenor Sax", "Baritone Sax", "Oboe", "English Horn", "Bassoon",
    "Clarinet", "Piccolo", "Flute", "Recorder", "Pan Flute", "Blown Bottle", "Shakuhachi", "Whistle", "Ocarina",
    "Lead 1 (square)", "Lead 2 (sawtooth)", "Lead 3 (calliope)", "Lead 4 (chiff)", "Lead 5 (charang)",
    "Lead 6 (voice)", "Lead 7 (fifths)", "Lead 8 (bass + lead)", "Pad 1 (new age)", "Pad 2 (warm)",
    "Pad 3 (polysynth)", "Pad 4 (choir)", "Pad 5 (bowed)", "Pad 6 (metallic)", "Pad 7 (halo)", "Pad 8 (sweep)",
    "FX 1 (rain)", "FX 2 (soundtrack)", "FX 3 (crystal)", "FX 4 (atmosphere)", "FX 5 (brightness)", "FX 6 (goblins)",
    "FX 7 (echoes)", "FX 8 (sci-fi)", "Sitar", "Banjo", "Shamisen", "Koto", "Kalimba", "Bagpipe", "Fiddle", "Shanai",
    "Tinkle Bell", "Agogo", "Steel Drums", "Woodblock", "Taiko Drum", "Melodic Tom", "Synth Drum", "Reverse Cymbal",
    "Guitar Fret Noise", "Breath Noise", "Seashore", "Bird Tweet", "Telephone Ring", "Helicopter", "Applause",
    "Gunshot"};

// Seconds an envelope at `rate` (0 to 63) takes over its whole 96 dB.
double FullSweep(int rate) { return rate <= 0 ? std::numeric_limits<double>::infinity() : 39.0 * std::pow(2.0, -rate / 4.0); }

// How long an envelope's attack takes and how slowly its decays fall, as
// multiples of the sound model's. The model's own are what the programs'
// sounds were matched with; the chip's (libgme's, measured on a lone carrier
// at attack rates 10 to 20 and decay rates 6 to 18, held 0.13 and 0.5 s,
// within 1 dB) attack in 0.7 of the time and decay 4 times as slowly.
struct EnvelopeTiming {
  double Attack = 1, Decay = 1;
};
constexpr EnvelopeTiming kChipTiming{0.7, 4};

// One operator's envelope in dB of attenuation, stepped a sample at a time.
struct Envelope {
  // 96 counts as silence and 0 as full level, so a rising sound means a falling number.
  double Level = 96;  // dB down
  double Attack = 0, Decay = 0, Sustain = 0, SustainRate = 0, Release = 0;  // seconds of attack, dB a second
  bool Attacking = true;

  explicit Envelope(const FmOperator& op, EnvelopeTiming timing = {}) {
    const int ar = op.ScaleAttack & 0x1F, d1 = op.AmDecay & 0x1F, d2 = op.SustainRate & 0x1F;
    const int sl = op.SustainRelease >> 4, rr = op.SustainRelease & 0x0F;
    Attack = ar >= 31 ? 0 : 0.35 * FullSweep(2 * ar) * timing.Attack;
    Decay = 96 / FullSweep(2 * d1) / timing.Decay;
    SustainRate = 96 / FullSweep(2 * d2) / timing.Decay;
    Release = 96 / FullSweep(4 * rr + 2);
    Sustain = sl == 15 ? 93 : 3.0 * sl;
    if (ar == 0) Level = 96;  // never rises
    Attacking = ar > 0;
  }

  // Moves the level on by `dt` seconds and returns it, so calls must come in time order, once for
  // each stretch of time. Release is tested first: a key let go during the attack fades from
  // whatever level it had reached.
  double Step(double t, double dt) {
    if (t >= kHeld) {
      Level = std::min(96.0, Level + Release * dt);
    } else if (Attacking) {
      if (Attack <= 0) {
        Level = 0;
        Attacking = false;
      } else {
        // The chip's attack falls fast at first, then eases onto full.
        Level -= std::max(0.5, Level) * dt / Attack * 4;
        // The floor of 0.5 in the step above is what lets the level get here: a purely
        // proportional fall would only approach 0, and the decay would never begin.
        if (Level <= 0) {
          Level = 0;
          Attacking = false;
        }
      }
    } else if (Level < Sustain) {
      Level = std::min(Sustain, Level + Decay * dt);
    } else {
      Level = std::min(96.0, Level + SustainRate * dt);
    }
    return Level;
  }
};

// An operator's envelope with its SSG-EG shape, for the level it holds: the
// chip runs the decays four times as fast over the top 48 dB, then, by the
// shape, starts them again, turns them round, or holds the end loud or
// silent; the attack bit turns the output over.
struct ShapedEnvelope {
  static constexpr double kRange = 48;
  Envelope Plain;
  int Shape = 0;
  double Level = 0;  // dB down the shape's range, before it is turned over
  bool Inverted = false, Held = false;
  bool Rises = true;  // an attack rate of 0 never lets the operator sound

  explicit ShapedEnvelope(const FmOperator& op, EnvelopeTiming timing)
      : Plain(op, timing), Shape(op.SsgEg & 0x0F), Inverted((op.SsgEg & 4) != 0), Rises((op.ScaleAttack & 0x1F) != 0) {}

  double Step(double t, double dt) {
    if ((Shape & 8) == 0 || t >= kHeld || !Rises) return Plain.Step(t, dt);
    // The attack as it is; the shape takes over from the top, at once.
    if (Plain.Attacking) {
      const double attacking = Plain.Step(t, dt);
      if (Plain.Attacking) return attacking;
      return Output(Level);
    }
    if (Held) return Output(kRange);
    Level += 4 * (Level < Plain.Sustain ? Plain.Decay : Plain.SustainRate) * dt;
    if (Level >= kRange) {
      if ((Shape & 2) != 0) Inverted = !Inverted;
      if ((Shape & 1) != 0) {
        Held = true;
        Level = kRange;
      } else {
        Level = 0;
      }
    }
    return Output(Level);
  }

  double Output(double level) const {
    // Held at the shape's end without being turned over, the chip silences the operator.
    if (Held && !Inverted) return 96;
    return Inverted ? kRange - std::min(level, kRange) : level;
  }
};

}  // namespace

double SoundDistance(const SoundFeatures& a, const SoundFeatures& gm) {
  const double b[7] = {gm.Brightness, gm.Harmonic, gm.Attack, gm.Decay, gm.Sustain, gm.Odd, gm.Bloom};
  // How much of each a listener notices: a third of an octave of brightness
  // as much as a decade of attack, 12 dB of early decay, 5 dB of sustain,
  // 6 dB of odd harmonics or half an octave of bloom. Near a sine there are
  // too few harmonics for odd against even to mean anything.
  const bool harmonics = std::min(a.Brightness, b[0]) >= 0.15;
  const double terms[] = {(a.Brightness - b[0]) / 0.35, (a.Harmonic - b[1]) / 0.2, (a.Attack - b[2]) / 1.0,
                          (a.Decay - b[3]) / 12,        (a.Sustain - b[4]) / 5,    harmonics ? (a.Odd - b[5]) / 6 : 0,
                          (a.Bloom - b[6]) / 0.5};
  double sum = 0;
  for (const double term : terms) sum += term * term;
  return sum;
}

SoundFeatures GmSound(int program, std::size_t measured) {
  const double(&s)[7] = kGmSounds[program & 127][measured];
  return {s[0], s[1], s[2], s[3], s[4], s[5], s[6]};
}

namespace {


// How far `program` sounds from the voice: at the measured note nearest the
// song's, and a tenth as much at the others, which tell an instrument's
// character where one pitch alone may not.
double DistanceTo(const std::array<SoundFeatures, kMeasuredNotes.size()>& heard, std::size_t nearest, int program) {
  double sum = 0;
  for (std::size_t i = 0; i < kMeasuredNotes.size(); ++i) {
    sum += (i == nearest ? 1.0 : 0.1) * SoundDistance(heard[i], GmSound(program, i));
  }
  return sum;
}

}  // namespace

// Whether `program` plays at `note`: the low instruments stop below the
// treble, the highest start above the bass.
bool PlaysAt(int program, int note) {
  const bool low = (program >= 32 && program <= 39) || program == 43 || program == 47 || program == 57 ||
                   program == 58 || program == 67 || program == 70;
  const bool high = program == 8 || program == 9 || program == 10 || program == 72 || program == 112;
  // Notes 48 to 62 are open to every program; the low ones drop out from 63 up and the high ones
  // from 47 down.
  return !(low && note > 62) && !(high && note < 48);
}

double NoteHz(double note) { return 440.0 * std::pow(2.0, (note - 69) / 12.0); }

std::size_t MeasuredIndex(int note) {
  std::size_t best = 0;
  for (std::size_t i = 1; i < kMeasuredNotes.size(); ++i) {
    // The strict comparison leaves a note midway between two measured ones with the earlier of
    // them.
    if (std::abs(kMeasuredNotes[i] - note) < std::abs(kMeasuredNotes[best] - note)) best = i;
  }
  return best;
}

namespace {

// The chip's detune, in steps of its phase counter, by detune 1 to 3 and key code.
constexpr std::array<std::array<std::uint8_t, 32>, 3> kDetuneSteps{{
    {0, 0, 0, 0, 1, 1, 1, 1, 1, 1, 1, 1, 2, 2, 2, 2, 2, 3, 3, 3, 4, 4, 4, 5, 5, 6, 6, 7, 8, 8, 8, 8},
    {1, 1, 1, 1, 2, 2, 2, 2, 2, 3, 3, 3, 4, 4, 4, 5, 5, 6, 6, 7, 8, 8, 9, 10, 11, 12, 13, 14, 16, 16, 16, 16},
    {2, 2, 2, 2, 2, 3, 3, 3, 4, 4, 4, 5, 5, 6, 6, 7, 8, 8, 9, 10, 11, 12, 13, 14, 16, 17, 19, 20, 22, 22, 22, 22},
}};
// A key code's low bits, by the frequency number's top four.
constexpr std::array<int, 16> kKeyCodeLow{0, 0, 0, 0, 0, 0, 0, 1, 2, 3, 3, 3, 3, 3, 3, 3};
constexpr double kChipRate = 7670453.0 / 144;

// The step, in turns a sample at kSoundRate, of an operator at a frequency
// of its own (block << 11 | number), counted as the chip counts it: its
// detune added and wrapped in 17 bits, so that a detune below a frequency
// of 0 wraps round to nearly half the chip's rate, a hiss.
double OwnStep(std::uint16_t frequency, std::uint8_t detuneMultiple) {
  const int block = (frequency >> 11) & 7, number = frequency & 0x7FF;
  const std::size_t keyCode = static_cast<std::size_t>(block << 2 | kKeyCodeLow[static_cast<std::size_t>(number >> 7)]);
  const int detune = (detuneMultiple >> 4) & 7, multiple = detuneMultiple & 0x0F;
  const int shift = (detune & 3) == 0 ? 0 : kDetuneSteps[static_cast<std::size_t>((detune & 3) - 1)][keyCode];
  const std::uint32_t counted = static_cast<std::uint32_t>(((number << block) >> 1) + ((detune & 4) != 0 ? -shift : shift)) & 0x1FFFF;
  const std::uint32_t increment = (counted * static_cast<std::uint32_t>(multiple == 0 ? 1 : 2 * multiple)) >> 1;
  return static_cast<double>(increment & 0xFFFFF) / (1 << 20) * kChipRate / kSoundRate;
}

// How a voice is rendered: with fmod, as the measure is defined; with
// whole turns subtracted, the same samples; or only where the measure can
// read them, the rest left silent.
enum class Rendering { Defined, Fast, ForTheMeasure };

// The measure's frames of level, and the frames it reads whole: those its
// spectra span (up to 0.30 s) and those whose levels are its decay and
// sustain. In any other frame it asks only whether the level is the peak
// or within 10% of it.
constexpr std::size_t kLevelFrame = kSoundRate / 100;
constexpr std::size_t kSpectraFrames = 31, kSustainFrame = 90;

// Each operator's amplitude at each step of its envelope (every 16
// samples), stepped as the render steps it.
constexpr std::size_t kEnvelopeSamples = 16;
std::vector<std::array<double, 4>> EnvelopeAmplitudes(const FmVoice& voice, std::size_t count,
                                                      const std::array<double, 4>& level) {
  const double dt = 1.0 / kSoundRate;
  std::array<Envelope, 4> envelopes{Envelope(voice.Operators[0]), Envelope(voice.Operators[2]),
                                    Envelope(voice.Operators[1]), Envelope(voice.Operators[3])};
  std::vector<std::array<double, 4>> amplitudes((count + kEnvelopeSamples - 1) / kEnvelopeSamples);
  std::array<double, 4> amp{};
  std::array<double, 4> atDb;
  atDb.fill(std::numeric_limits<double>::quiet_NaN());
  for (std::size_t k = 0; k < amplitudes.size(); ++k) {
    const double t = static_cast<double>(k * kEnvelopeSamples) * dt;
    for (std::size_t op = 0; op < 4; ++op) {
      const double db = envelopes[op].Step(t, dt * kEnvelopeSamples);
      if (db == atDb[op]) continue;  // held: the same amplitude
      atDb[op] = db;
      amp[op] = level[op] * std::pow(10.0, -db / 20);
    }
    amplitudes[k] = amp;
  }
  return amplitudes;
}

// The voice at `note` for `seconds`. Fast, each operator's phase wraps by
// subtracting whole turns, each subtraction exact (a turn is a multiple of
// the phase's last place while it is one or more), as fmod gives it; so the
// samples are the same either way, a step of a turn or more too. For the
// measure, a frame after its spectra whose carriers together cannot reach
// 90% of the loudest frame before it is left silent, as is the end past
// the last whole frame: the measure reads no more of them than that they
// are neither.
template <Rendering kHow>
std::vector<float> Render(const FmVoice& voice, int note, double seconds) {
  const auto count = static_cast<std::size_t>(seconds * kSoundRate);
  std::vector<float> samples(count);
  const double dt = 1.0 / kSoundRate;
  const double f0 = NoteHz(note);
  // Operators 1 to 4 are the register slots 0, 2, 1, 3.
  constexpr std::array<std::size_t, 4> kSlotOf{0, 2, 1, 3};
  std::array<double, 4> step{}, phase{}, level{};
  for (std::size_t op = 0; op < 4; ++op) {
    const FmOperator& reg = voice.Operators[kSlotOf[op]];
    const int multiple = reg.DetuneMultiple & 0x0F;
    step[op] = f0 * (multiple == 0 ? 0.5 : multiple) * dt;
    if (voice.OwnFrequencies && kSlotOf[op] < 3) step[op] = OwnStep(voice.Frequencies[kSlotOf[op]], reg.DetuneMultiple);
    level[op] = TotalLevelAmplitude(reg.TotalLevel);
  }
  constexpr double kModulation = 8 * kPi;  // a full-scale modulator moves the phase by four turns
  const int feedback = voice.Feedback();
  const double feedbackScale = feedback == 0 ? 0 : kModulation * std::pow(2.0, feedback - 9);
  const int algorithm = voice.Algorithm();
  double previous1 = 0, previous2 = 0;
  const std::vector<std::array<double, 4>> amplitudes = EnvelopeAmplitudes(voice, count, level);
  auto advance = [&] {
    for (std::size_t op = 0; op < 4; ++op) {
      if constexpr (kHow == Rendering::Defined) {
        phase[op] = std::fmod(phase[op] + step[op], 1.0);
      } else {
        phase[op] += step[op];
        while (phase[op] >= 1.0) phase[op] -= 1.0;
      }
    }
  };
  auto play = [&](std::size_t i) {
    const std::array<double, 4>& amp = amplitudes[i / kEnvelopeSamples];
    auto out = [&](std::size_t op, double modulation) { return amp[op] * std::sin(2 * kPi * phase[op] + modulation); };
    const double o1 = out(0, feedbackScale * (previous1 + previous2));
    previous2 = previous1;
    previous1 = o1;
    double o2 = 0, o3 = 0, sum = 0;
    switch (algorithm) {
      case 0: o2 = out(1, kModulation * o1); o3 = out(2, kModulation * o2); sum = out(3, kModulation * o3); break;
      case 1: o2 = out(1, 0); o3 = out(2, kModulation * (o1 + o2)); sum = out(3, kModulation * o3); break;
      case 2: o2 = out(1, 0); o3 = out(2, kModulation * o2); sum = out(3, kModulation * (o1 + o3)); break;
      case 3: o2 = out(1, kModulation * o1); o3 = out(2, 0); sum = out(3, kModulation * (o2 + o3)); break;
      case 4: o2 = out(1, kModulation * o1); o3 = out(2, 0); sum = o2 + out(3, kModulation * o3); break;
      case 5: sum = out(1, kModulation * o1) + out(2, kModulation * o1) + out(3, kModulation * o1); break;
      case 6: sum = out(1, kModulation * o1) + out(2, 0) + out(3, 0); break;
      default: sum = o1 + out(1, 0) + out(2, 0) + out(3, 0); break;
    }
    samples[i] = static_cast<float>(sum);
    advance();
  };
  if constexpr (kHow != Rendering::ForTheMeasure) {
    for (std::size_t i = 0; i < count; ++i) play(i);
    return samples;
  }
  // The loudest frame so far, its level as the measure works it out.
  double loudest = 0;
  const std::size_t frames = count / kLevelFrame;
  for (std::size_t f = 0; f < frames; ++f) {
    const std::size_t from = f * kLevelFrame, to = from + kLevelFrame;
    bool read = f < kSpectraFrames || f == kSustainFrame;
    if (!read) {
      // No sample of the frame is louder than its carriers' amplitudes
      // summed (a hair more for the rounding to float and of the level).
      double most = 0;
      for (std::size_t k = from / kEnvelopeSamples; k <= (to - 1) / kEnvelopeSamples; ++k) {
        double sum = 0;
        for (std::size_t op = 0; op < 4; ++op) sum += voice.IsCarrier(static_cast<int>(kSlotOf[op])) ? amplitudes[k][op] : 0;
        most = std::max(most, sum);
      }
      read = most * 1.001 >= 0.9 * loudest;
    }
    if (!read) {
      // Silent; operator 1 still feeds itself back for the frames after.
      for (std::size_t i = from; i < to; ++i) {
        if (feedback != 0) {
          const double o1 = amplitudes[i / kEnvelopeSamples][0] *
                            std::sin(2 * kPi * phase[0] + feedbackScale * (previous1 + previous2));
          previous2 = previous1;
          previous1 = o1;
        }
        advance();
      }
      continue;
    }
    double power = 0;
    for (std::size_t i = from; i < to; ++i) {
      play(i);
      power += static_cast<double>(samples[i]) * samples[i];
    }
    loudest = std::max(loudest, std::sqrt(power / kLevelFrame));
  }
  return samples;
}

// Fast, every bin of a spectrum is summed in one pass over the samples,
// each bin's sum and turn stepped as they are one bin at a time.
template <bool kFast>
SoundFeatures Measure(std::span<const float> samples, int note) {
  constexpr std::size_t kFrame = kLevelFrame;
  const std::size_t frames = samples.size() / kFrame;
  std::vector<double> level(frames);
  for (std::size_t f = 0; f < frames; ++f) {
    double sum = 0;
    for (std::size_t i = 0; i < kFrame; ++i) sum += static_cast<double>(samples[f * kFrame + i]) * samples[f * kFrame + i];
    level[f] = std::sqrt(sum / kFrame);
  }
  const std::size_t held = std::min<std::size_t>(frames, static_cast<std::size_t>(kHeld * 100));
  double peak = 0;
  for (std::size_t f = 0; f < held; ++f) peak = std::max(peak, level[f]);
  SoundFeatures features;
  if (peak <= 0 || frames <= 90) return {0, 0, std::log10(kHeld + 0.05), -80, -80, 0, 0};
  std::size_t first = 0;
  while (first < held && level[first] < 0.9 * peak) ++first;
  features.Attack = std::log10(static_cast<double>(first) / 100 + 0.05);
  features.Decay = 20 * std::log10(level[30] / peak + 1e-4);
  features.Sustain = 20 * std::log10(level[90] / peak + 1e-4);
  const double f0 = NoteHz(note);
  // The power at each harmonic, and half way between them, in a Hann window.
  auto spectrum = [&](double from, double to, std::vector<double>& on, std::vector<double>& between) {
    const auto start = static_cast<std::size_t>(from * kSoundRate), end = static_cast<std::size_t>(to * kSoundRate);
    const std::size_t n = end - start;
    std::vector<double> windowed(n);
    for (std::size_t i = 0; i < n; ++i) {
      const double window = 0.5 - 0.5 * std::cos(2 * kPi * static_cast<double>(i) / static_cast<double>(n - 1));
      windowed[i] = window * static_cast<double>(samples[start + i]);
    }
    auto power = [&](double f) {
      std::complex<double> sum = 0;
      const std::complex<double> turn = std::polar(1.0, -2 * kPi * f / kSoundRate);
      std::complex<double> at = 1;
      for (std::size_t i = 0; i < n; ++i) {
        sum += windowed[i] * at;
        at *= turn;
      }
      return std::norm(sum);
    };
    if constexpr (!kFast) {
      for (int k = 1; k <= kHarmonics; ++k) {
        if (k * f0 < kSoundRate / 2.0) on.push_back(power(k * f0));
        if ((k + 0.5) * f0 < kSoundRate / 2.0) between.push_back(power((k + 0.5) * f0));
      }
      return;
    }
    // The bins in the order the one at a time takes them: on, between, on, between...
    std::vector<double> bins;
    std::vector<bool> isOn;
    for (int k = 1; k <= kHarmonics; ++k) {
      if (k * f0 < kSoundRate / 2.0) {
        bins.push_back(k * f0);
        isOn.push_back(true);
      }
      if ((k + 0.5) * f0 < kSoundRate / 2.0) {
        bins.push_back((k + 0.5) * f0);
        isOn.push_back(false);
      }
    }
    // The real and imaginary parts apart, so that the bins are stepped
    // together: each product and sum is the one a complex number's
    // arithmetic makes of finite parts, the same bits.
    const std::size_t count = bins.size();
    std::vector<double> sumRe(count, 0), sumIm(count, 0), atRe(count, 1), atIm(count, 0), turnRe(count), turnIm(count);
    for (std::size_t b = 0; b < count; ++b) {
      const std::complex<double> turn = std::polar(1.0, -2 * kPi * bins[b] / kSoundRate);
      turnRe[b] = turn.real();
      turnIm[b] = turn.imag();
    }
    for (std::size_t i = 0; i < n; ++i) {
      const double w = windowed[i];
      for (std::size_t b = 0; b < count; ++b) {
        sumRe[b] += w * atRe[b];
        sumIm[b] += w * atIm[b];
        const double re = atRe[b] * turnRe[b] - atIm[b] * turnIm[b];
        const double im = atRe[b] * turnIm[b] + atIm[b] * turnRe[b];
        atRe[b] = re;
        atIm[b] = im;
      }
    }
    for (std::size_t b = 0; b < count; ++b) {
      (isOn[b] ? on : between).push_back(std::norm(std::complex<double>(sumRe[b], sumIm[b])));
    }
  };
  auto centroid = [](const std::vector<double>& on) {
    double total = 0, weighted = 0;
    for (std::size_t k = 0; k < on.size(); ++k) {
      total += on[k];
      weighted += static_cast<double>(k + 1) * on[k];
    }
    return total > 0 ? std::log2(weighted / total) : 0.0;
  };
  std::vector<double> on, between, onset, unused;
  spectrum(0.05, 0.30, on, between);
  spectrum(0.005, 0.055, onset, unused);
  double total = 0, gaps = 0, odd = 0, even = 0;
  for (std::size_t k = 0; k < on.size(); ++k) {
    total += on[k];
    if (k >= 2 && k % 2 == 0) odd += on[k];  // harmonics 3, 5, 7...
    if (k % 2 == 1) even += on[k];           // harmonics 2, 4, 6...
  }
  for (const double p : between) gaps += p;
  if (total <= 0) return features;
  features.Brightness = centroid(on);
  features.Harmonic = total / (total + gaps);
  features.Odd = std::clamp(10 * std::log10((odd + 1e-9 * total) / (even + 1e-9 * total)), -30.0, 30.0);
  features.Bloom = features.Brightness - centroid(onset);
  return features;
}

}  // namespace

std::vector<float> PlayVoice(const FmVoice& voice, int note) { return Render<Rendering::Defined>(voice, note, kRendered); }

std::vector<float> PlayVoiceFor(const FmVoice& voice, int note, double seconds) {
  return Render<Rendering::Fast>(voice, note, std::clamp(seconds, 0.0, kRendered));
}

SoundFeatures FeaturesOf(std::span<const float> samples, int note) { return Measure<false>(samples, note); }

std::array<SoundFeatures, kMeasuredNotes.size()> HeardSlowly(const FmVoice& voice) {
  std::array<SoundFeatures, kMeasuredNotes.size()> heard;
  for (std::size_t i = 0; i < kMeasuredNotes.size(); ++i) heard[i] = FeaturesOf(PlayVoice(voice, kMeasuredNotes[i]), kMeasuredNotes[i]);
  return heard;
}

namespace {

// The voice at kMeasuredNotes[i], measured as Heard measures each note.
SoundFeatures HeardAt(const FmVoice& voice, std::size_t i) {
  // The measure reads nothing past the note's first second: its release is never heard.
  const std::vector<float> samples = Render<Rendering::ForTheMeasure>(voice, kMeasuredNotes[i], kHeld);
  return Measure<true>(samples, kMeasuredNotes[i]);
}

}  // namespace

std::array<SoundFeatures, kMeasuredNotes.size()> Heard(const FmVoice& voice) {
  std::array<SoundFeatures, kMeasuredNotes.size()> heard;
  for (std::size_t i = 0; i < kMeasuredNotes.size(); ++i) heard[i] = HeardAt(voice, i);
  return heard;
}

double HeldPower(const FmVoice& voice, double seconds) {
  const std::array<double, 1> lengths{seconds};
  return HeldPowers(voice, lengths)[0];
}

std::vector<double> HeldPowers(const FmVoice& voice, std::span<const double> lengths) {
  constexpr double kStep = 0.001;
  // Each length's steps; the envelopes are stepped once, to the longest.
  std::vector<std::size_t> stepsOf;
  for (const double seconds : lengths) {
    stepsOf.push_back(std::max<std::size_t>(1, static_cast<std::size_t>(std::min(seconds, kHeld) / kStep)));
  }
  const std::size_t steps = stepsOf.empty() ? 0 : *std::max_element(stepsOf.begin(), stepsOf.end());
  // Carriers at one multiple and detune run in phase from the key on, so
  // their amplitudes add, where the same modulator moves them (or none
  // does); carriers at other frequencies, or under modulators of their own,
  // add their powers.
  auto modulatorOf = [&](std::size_t slot) -> int {
    constexpr int kHeardModulator = 100;
    auto heard = [&](std::size_t from) { return (voice.Operators[from].TotalLevel & 0x7F) < kHeardModulator; };
    // Slots 0, 1, 2, 3 are operators 1, 3, 2, 4.
    switch (voice.Algorithm()) {
      case 4: return slot == 2 ? (heard(0) ? 0 : -1) : (heard(1) ? 1 : -1);
      case 5: return heard(0) ? 0 : -1;
      case 6: return slot == 2 && heard(0) ? 0 : -1;
      default: return -1;
    }
  };
  std::array<int, 4> frequency{};
  std::array<double, 4> level{};
  std::vector<ShapedEnvelope> envelopes;
  std::size_t count = 0;
  for (std::size_t slot = 0; slot < 4; ++slot) {
    if (!voice.IsCarrier(static_cast<int>(slot))) continue;
    const FmOperator& op = voice.Operators[slot];
    frequency[count] = (op.DetuneMultiple & 0x7F) | (modulatorOf(slot) + 1) << 8;
    level[count] = TotalLevelAmplitude(op.TotalLevel);
    envelopes.emplace_back(op, kChipTiming);
    ++count;
  }
  double power = 0;
  std::array<double, 4> amplitude{};
  // An envelope holds its level for long stretches: its amplitude is worked out again only when it moves.
  std::array<double, 4> atDb;
  atDb.fill(std::numeric_limits<double>::quiet_NaN());
  // The power summed to the end of each step.
  std::vector<double> summed(steps);
  for (std::size_t i = 0; i < steps; ++i) {
    for (std::size_t c = 0; c < count; ++c) {
      const double db = envelopes[c].Step(static_cast<double>(i) * kStep, kStep);
      if (db == atDb[c]) continue;
      atDb[c] = db;
      amplitude[c] = level[c] * std::pow(10.0, -db / 20);
    }
    for (std::size_t c = 0; c < count; ++c) {
      bool first = true;
      for (std::size_t before = 0; before < c; ++before) first = first && frequency[before] != frequency[c];
      if (!first) continue;
      double inPhase = 0;
      for (std::size_t same = c; same < count; ++same) inPhase += frequency[same] == frequency[c] ? amplitude[same] : 0;
      power += inPhase * inPhase;
    }
    summed[i] = power;
  }
  std::vector<double> means;
  for (const std::size_t of : stepsOf) means.push_back(summed[of - 1] / static_cast<double>(of));
  return means;
}

bool DiesAwayLikeADrum(const SoundFeatures& sound) {
  // 30 dB down by 0.9 s: a struck drum's ring, not a held note.
  constexpr double kDrumSustainDb = -30;
  return sound.Sustain < kDrumSustainDb;
}

// Counts the programs strictly closer than `program`, so 0 means none is and equals share a rank.
// PlaysAt is not asked and effects are included, so ClosestProgram's own choice can rank above 0.
// `program` indexes the table directly and must be 0 to 127.
int RankOf(const FmVoice& voice, int note, int program) {
  const std::size_t nearest = MeasuredIndex(note);
  const auto heard = Heard(voice);
  const double mine = DistanceTo(heard, nearest, program);
  int rank = 0;
  for (int other = 0; other < 128; ++other) rank += DistanceTo(heard, nearest, other) < mine ? 1 : 0;
  return rank;
}

SampleSound VoiceSounds::StruckAsADrum(const FmVoice& voice, int note, std::int64_t frames,
                                       const std::function<SampleSound()>& hear) {
  const auto key = std::make_tuple(BytesOf(voice), note, frames);
  std::unique_lock<std::mutex> lock(mutex_);
  // The first to ask hears it; one that asks meanwhile waits for its sound.
  for (;;) {
    const auto [found, fresh] = drums_.try_emplace(key);
    if (fresh) break;
    if (found->second.Heard) return found->second.Sound;
    measured_.wait(lock);
  }
  lock.unlock();
  SampleSound heard;
  try {
    heard = hear();
  } catch (...) {
    // Out of memory, say: left for another to hear.
    lock.lock();
    drums_.erase(key);
    measured_.notify_all();
    throw;
  }
  lock.lock();
  DrumSound& drum = drums_[key];
  drum = {heard, true};
  measured_.notify_all();
  return heard;
}

namespace {

// What `map` keeps for `key`, else what `make` works out, kept: worked out
// unlocked, as it is quick and two that meet it at once find the same.
template <typename Map, typename Make>
typename Map::mapped_type KeptOr(std::mutex& mutex, Map& map, typename Map::key_type key, Make make) {
  {
    std::lock_guard<std::mutex> lock(mutex);
    if (const auto found = map.find(key); found != map.end()) return found->second;
  }
  typename Map::mapped_type made = make();
  std::lock_guard<std::mutex> lock(mutex);
  return map.try_emplace(std::move(key), std::move(made)).first->second;
}

}  // namespace

std::vector<double> VoiceSounds::HeldPowersOf(const FmVoice& voice, std::span<const double> lengths) {
  return KeptOr(mutex_, held_, {BytesOf(voice), std::vector<double>(lengths.begin(), lengths.end())},
                [&] { return HeldPowers(voice, lengths); });
}

bool VoiceSounds::SampleOrder::operator()(const std::pair<std::vector<std::uint8_t>, double>& a,
                                          const std::pair<std::vector<std::uint8_t>, double>& b) const {
  if (a.first.size() != b.first.size()) return a.first.size() < b.first.size();
  if (a.second != b.second) return a.second < b.second;
  return !a.first.empty() && std::memcmp(a.first.data(), b.first.data(), a.first.size()) < 0;
}

SampleSound VoiceSounds::SampleSoundOf(std::span<const std::uint8_t> bytes, double rateHz) {
  return KeptOr(mutex_, samples_, {std::vector<std::uint8_t>(bytes.begin(), bytes.end()), rateHz},
                [&] { return MeasureSampleSound(bytes, rateHz, true); });
}

bool VoiceSounds::MeasureANote(std::unique_lock<std::mutex>& lock, const VoiceBytes& key, VoiceNotes& measure) {
  const auto free = std::find(measure.Taken.begin(), measure.Taken.end(), false);
  if (free == measure.Taken.end()) return false;
  const auto note = static_cast<std::size_t>(free - measure.Taken.begin());
  *free = true;
  if (std::find(measure.Taken.begin(), measure.Taken.end(), false) == measure.Taken.end()) untaken_.erase(key);
  lock.unlock();
  // Measured unlocked, so that other notes and voices are measured meanwhile.
  SoundFeatures heard;
  try {
    heard = HeardAt(measure.Voice, note);
  } catch (...) {
    // Out of memory, say: the note is left for another to take.
    lock.lock();
    measure.Taken[note] = false;
    untaken_.try_emplace(key, &measure);
    measured_.notify_all();
    throw;
  }
  lock.lock();
  measure.Heard[note] = heard;
  if (++measure.Done == kMeasuredNotes.size()) measured_.notify_all();
  return true;
}

VoiceSounds::Sounds VoiceSounds::Of(const FmVoice& voice) { return Of(std::span<const FmVoice>(&voice, 1)).front(); }

std::vector<VoiceSounds::Sounds> VoiceSounds::Of(std::span<const FmVoice> voices) {
  // The first conversion to meet a voice measures it; one that meets it
  // meanwhile (songs of one game, converted side by side, share voices)
  // takes a note of it still to be measured, then any other conversion's.
  std::unique_lock<std::mutex> lock(mutex_);
  std::vector<std::pair<const VoiceBytes*, VoiceNotes*>> mine;
  mine.reserve(voices.size());
  bool met = false;
  for (const FmVoice& voice : voices) {
    const auto [entry, fresh] = heard_.try_emplace(BytesOf(voice));
    if (fresh) {
      entry->second.Voice = voice;
      untaken_.try_emplace(entry->first, &entry->second);
      met = true;
    }
    mine.emplace_back(&entry->first, &entry->second);
  }
  // Those waiting may help with the new voices.
  if (met) measured_.notify_all();
  for (std::size_t next = 0;;) {
    while (next < mine.size() && mine[next].second->Done == kMeasuredNotes.size()) ++next;
    if (next == mine.size()) break;
    bool took = false;
    for (std::size_t v = next; v < mine.size() && !took; ++v) took = MeasureANote(lock, *mine[v].first, *mine[v].second);
    if (took) continue;
    // Every note of ours is being measured: help with another's, or wait.
    if (!untaken_.empty()) {
      // A copy: taking its last note erases the entry the key is read from.
      const VoiceBytes key = untaken_.begin()->first;
      MeasureANote(lock, key, *untaken_.begin()->second);
      continue;
    }
    measured_.wait(lock);
  }
  std::vector<Sounds> sounds;
  sounds.reserve(mine.size());
  for (const auto& [key, measure] : mine) sounds.push_back(measure->Heard);
  return sounds;
}

// The mask wraps any number into the table: 128 gives the name of program 0.
std::string_view ProgramName(int program) { return kProgramNames[static_cast<std::size_t>(program & 127)]; }

}  // namespace velmora::convert
