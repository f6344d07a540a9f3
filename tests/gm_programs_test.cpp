// General MIDI programs chosen by how each FM voice sounds, and the voices
// as TFI files.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cstring>
#include <filesystem>
#include <latch>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "convert/analysis/fm_voices.h"
#include "convert/analysis/instrument_files.h"
#include "convert/analysis/program_choice.h"
#include "convert/analysis/voice_sound.h"
#include "convert/formats/load_input.h"
#include "convert/passes/fm_drums.h"
#include "convert/passes/gm_programs.h"
#include "tests/midi_reader.h"
#include "tests/test_support.h"

namespace {

using namespace velmora::test;

struct Operator {
  int Multiple, TotalLevel, Attack, Decay, SustainRate, SustainLevel, Release;
};

// A voice as a patch editor shows it: the operators in register order (the
// slots at +0, +4, +8 and +12, operators 1, 3, 2 and 4).
struct Patch {
  int Algorithm, Feedback;
  std::array<Operator, 4> Operators;
};

// Writes `patch` into FM channel `channel` (0 to 2), its carriers at `carrierLevel` more than the patch says.
void SetPatch(Log& log, int channel, const Patch& patch, int carrierLevel = 0) {
  velmora::convert::FmVoice voice;
  voice.AlgorithmFeedback = static_cast<std::uint8_t>(patch.Algorithm);
  log.Fm(0, 0xB0 + channel, patch.Algorithm | patch.Feedback << 3);
  for (int slot = 0; slot < 4; ++slot) {
    const Operator& op = patch.Operators[static_cast<std::size_t>(slot)];
    const bool carrier = voice.IsCarrier(slot);
    const int r = slot * 4 + channel;
    log.Fm(0, 0x30 + r, op.Multiple)
        .Fm(0, 0x40 + r, std::min(127, op.TotalLevel + (carrier ? carrierLevel : 0)))
        .Fm(0, 0x50 + r, op.Attack)
        .Fm(0, 0x60 + r, op.Decay)
        .Fm(0, 0x70 + r, op.SustainRate)
        .Fm(0, 0x80 + r, op.SustainLevel << 4 | op.Release)
        .Fm(0, 0x90 + r, 0);
  }
}

// A C at `octave` (4 is middle C) held for `frames`, then released.
void PlayC(Log& log, int channel, int octave, int frames) {
  log.Fm(0, 0xA4 + channel, octave << 3 | 644 >> 8).Fm(0, 0xA0 + channel, 644 & 0xFF);
  log.Fm(0, 0x28, 0xF0 | channel).Frame(frames).Fm(0, 0x28, channel).Frame(10);
}

// A random voice on FM channel `channel` (0 to 2), its last slot at full level so that it sounds.
void SetRandomVoice(Log& log, std::mt19937& random, int channel) {
  for (int r = 0x30; r < 0xA0; r += 4) log.Fm(0, r + channel, static_cast<int>(random() % 256));
  log.Fm(0, 0xB0 + channel, static_cast<int>(random() % 64)).Fm(0, 0x40 + 12 + channel, 0);
}

// `count` random voices, each on a random channel and played once.
Log RandomVoicesPlayedOnce(std::mt19937& random, int count) {
  Log log;
  for (int i = 0; i < count; ++i) {
    const int channel = static_cast<int>(random() % 3);
    SetRandomVoice(log, random, channel);
    PlayC(log, channel, 4, 1);
  }
  return log;
}

Options GmPrograms() {
  Options options;
  options.GmPrograms = true;
  return options;
}

velmora::convert::Outcome ConvertLog(const Bytes& log, const Options& options,
                                     velmora::midi::Layout layout = velmora::midi::Layout::SingleTrack,
                                     const std::string& instruments = "") {
  namespace convert = velmora::convert;
  convert::Request request{.In = convert::InputBytes{log, "song.gym"}, .Out = convert::OutputToMemory{}, .Options = options,
                           .FileLayout = layout};
  if (!instruments.empty()) request.ExportInstruments = convert::FolderExport{instruments, "song"};
  convert::Outcome outcome = convert::Convert(request);
  EXPECT_TRUE(outcome.Succeeded()) << outcome.Failure->Message;
  return outcome;
}

// Each channel's program changes, in order, and whether each came before the channel's notes.
struct Programs {
  std::vector<int> Sent;
  bool BeforeFirstNote = false;
};

Programs ProgramsOn(const ReadMidi& midi, int channel) {
  Programs programs;
  bool noted = false;
  for (const ReadTrack& track : midi.Tracks) {
    for (const ReadEvent& event : track.Events) {
      const Bytes& m = event.Message;
      if (m.empty() || (m[0] & 0x0F) != channel || m[0] >= 0xF0) continue;
      if ((m[0] & 0xF0) == 0xC0) {
        if (!noted && programs.Sent.empty()) programs.BeforeFirstNote = true;
        programs.Sent.push_back(m[1]);
      }
      if ((m[0] & 0xF0) == 0x90 && m[2] != 0) noted = true;
    }
  }
  return programs;
}

struct FamilyCase {
  const char* name;
  Patch Voice;
  int Octave;
  std::vector<std::pair<int, int>> Families;  // program ranges a musician would name it in
  int Pitches = 5;                            // a tune of this many notes up from C, or a C struck again
  int Frames = 40;                            // each note's length
};

void PrintTo(const FamilyCase& c, std::ostream* out) { *out << c.name; }

// Frequency numbers of C, D, E, G, A, B and C an octave up within one block.
constexpr std::array<int, 7> kScale{644, 723, 811, 965, 1083, 1216, 1288};

void PlayNote(Log& log, int channel, int octave, int number, int frames) {
  log.Fm(0, 0xA4 + channel, octave << 3 | number >> 8).Fm(0, 0xA0 + channel, number & 0xFF);
  log.Fm(0, 0x28, 0xF0 | channel).Frame(frames).Fm(0, 0x28, channel).Frame(10);
}

class VoiceFamily : public ::testing::TestWithParam<FamilyCase> {};

TEST_P(VoiceFamily, GetsAProgramAMusicianWouldName) {
  const FamilyCase& c = GetParam();
  Log log;
  SetPatch(log, 0, c.Voice);
  for (int round = 0; round < 2; ++round) {
    for (int i = 0; i < std::max(c.Pitches, 2); ++i) {
      PlayNote(log, 0, c.Octave, kScale[static_cast<std::size_t>(i % c.Pitches)], c.Frames);
    }
  }
  const velmora::convert::Outcome outcome = ConvertLog(log.Take(), GmPrograms());
  ASSERT_TRUE(outcome.Voices.has_value());
  EXPECT_EQ(outcome.Voices->Voices, 1u);
  const Programs programs = ProgramsOn(ReadMidiBytes(outcome.File), 0);
  ASSERT_EQ(programs.Sent.size(), 1u) << "one voice, one program change";
  EXPECT_TRUE(programs.BeforeFirstNote);
  bool inFamily = false;
  for (const auto& [low, high] : c.Families) inFamily |= programs.Sent[0] >= low && programs.Sent[0] <= high;
  EXPECT_TRUE(inFamily) << c.name << " got program " << programs.Sent[0] << " "
                        << velmora::convert::ProgramName(programs.Sent[0]);
}

// Voices as a patch maker builds them, each as a musician would name it.
// Operators in register order (1, 3, 2, 4): {multiple (with detune above
// it), total level, attack, decay, sustain rate, sustain level, release}.
INSTANTIATE_TEST_SUITE_P(
    Voices, VoiceFamily,
    ::testing::Values(
        // One operator heard, no modulation: a sine, sustained.
        FamilyCase{"sine_flute", {7, 0, {{{1, 0, 31, 0, 0, 0, 8}, {1, 127, 31, 0, 0, 0, 8}, {1, 127, 31, 0, 0, 0, 8}, {1, 127, 31, 0, 0, 0, 8}}}}, 5, {{72, 79}}},
        // Algorithm 4 with high feedback, its modulators rising slower than
        // the carriers so that the note brightens as it swells, and held.
        FamilyCase{"brass", {4, 6, {{{1, 20, 14, 5, 0, 2, 8}, {1, 22, 14, 5, 0, 2, 8}, {1, 0, 18, 4, 0, 2, 8}, {1, 0, 18, 4, 0, 2, 8}}}}, 4, {{56, 63}}},
        // A low note struck hard and dying away.
        FamilyCase{"plucked_bass", {0, 5, {{{0, 30, 31, 8, 4, 6, 10}, {1, 40, 31, 8, 4, 6, 10}, {1, 30, 31, 8, 4, 6, 10}, {1, 0, 31, 7, 4, 5, 10}}}}, 2, {{32, 39}}},
        // The same voice high up is no bass.
        FamilyCase{"plucked_bass_played_high", {0, 5, {{{0, 30, 31, 8, 4, 6, 10}, {1, 40, 31, 8, 4, 6, 10}, {1, 30, 31, 8, 4, 6, 10}, {1, 0, 31, 7, 4, 5, 10}}}}, 5, {{0, 31}, {40, 111}}},
        // A slow attack, detuned carriers, soft and held.
        FamilyCase{"string_pad", {2, 2, {{{1, 40, 8, 2, 0, 2, 4}, {0x32, 45, 8, 2, 0, 2, 4}, {0x71, 35, 7, 2, 0, 2, 4}, {0x31, 0, 6, 1, 0, 1, 4}}}}, 4, {{88, 95}, {40, 55}}},
        // Two pairs: a bright tine at 14 that fades fast over a struck sine that dies away.
        FamilyCase{"electric_piano", {4, 0, {{{14, 30, 31, 14, 6, 15, 8}, {1, 30, 31, 8, 4, 8, 8}, {1, 0, 31, 8, 5, 10, 7}, {1, 4, 31, 8, 5, 10, 7}}}}, 4, {{0, 7}}},
        // Every carrier at once, at 1, 2, 4 and 8, held at full.
        FamilyCase{"organ", {7, 0, {{{1, 0, 31, 0, 0, 0, 10}, {4, 8, 31, 0, 0, 0, 10}, {2, 4, 31, 0, 0, 0, 10}, {8, 12, 31, 0, 0, 0, 10}}}}, 4, {{16, 23}}},
        // A wooden bar: a sine struck, its fourth partial fading first, gone within half a second.
        FamilyCase{"marimba", {4, 0, {{{4, 30, 31, 20, 12, 15, 10}, {1, 127, 31, 12, 10, 15, 10}, {1, 0, 31, 12, 9, 15, 10}, {1, 127, 31, 12, 10, 15, 10}}}}, 5, {{8, 15}}, 5, 20},
        // A modulator (operator 3) at twice the carrier: odd harmonics only, a square wave, held.
        FamilyCase{"square_lead", {0, 0, {{{1, 127, 31, 0, 0, 0, 8}, {2, 28, 31, 0, 0, 0, 8}, {1, 127, 31, 0, 0, 0, 8}, {1, 0, 31, 0, 0, 0, 8}}}}, 5, {{80, 87}}},
        // The square struck short and dying within its notes: a lead of staccato notes, no drum.
        FamilyCase{"staccato_lead", {0, 0, {{{1, 127, 31, 0, 0, 0, 8}, {2, 28, 31, 14, 8, 15, 12}, {1, 127, 31, 0, 0, 0, 8}, {1, 0, 31, 14, 8, 15, 12}}}}, 5, {{0, 111}}, 7, 6},
        // Inharmonic multiples, a fast decay to nothing, struck on one pitch.
        FamilyCase{"percussion", {4, 7, {{{7, 0, 31, 20, 15, 15, 15}, {13, 0, 31, 20, 15, 15, 15}, {9, 5, 31, 24, 18, 15, 15}, {1, 0, 31, 22, 18, 15, 15}}}}, 3, {{112, 119}}, 1}),
    CaseName<::testing::TestParamInfo<FamilyCase>>);

const Patch kBass{0, 5, {{{0, 30, 31, 8, 4, 6, 10}, {1, 40, 31, 8, 4, 6, 10}, {1, 30, 31, 8, 4, 6, 10}, {1, 0, 31, 7, 4, 5, 10}}}};
const Patch kSine{7, 0, {{{1, 0, 31, 0, 0, 0, 8}, {1, 127, 31, 0, 0, 0, 8}, {1, 127, 31, 0, 0, 0, 8}, {1, 127, 31, 0, 0, 0, 8}}}};

TEST(GmPrograms, TheSameVoiceAtTwoLevelsIsOneVoiceAndOneProgram) {
  Log log;
  SetPatch(log, 0, kBass, 0);
  PlayC(log, 0, 2, 30);
  SetPatch(log, 0, kBass, 24);
  PlayC(log, 0, 2, 30);
  const velmora::convert::Outcome outcome = ConvertLog(log.Take(), GmPrograms());
  ASSERT_TRUE(outcome.Voices.has_value());
  EXPECT_EQ(outcome.Voices->Voices, 1u);
  EXPECT_EQ(ProgramsOn(ReadMidiBytes(outcome.File), 0).Sent.size(), 1u);
}

TEST(GmPrograms, AProgramChangeOnlyWhereTheVoiceChanges) {
  Log log;
  // Bass, bass, sine, bass on channel 1; algorithm writes in between send no 87.
  for (const Patch* patch : {&kBass, &kBass, &kSine, &kBass}) {
    SetPatch(log, 1, *patch);
    PlayC(log, 1, 3, 20);
  }
  const velmora::convert::Outcome outcome = ConvertLog(log.Take(), GmPrograms());
  const Programs programs = ProgramsOn(ReadMidiBytes(outcome.File), 1);
  ASSERT_EQ(programs.Sent.size(), 3u);
  EXPECT_EQ(programs.Sent[0], programs.Sent[2]);
  EXPECT_NE(programs.Sent[0], programs.Sent[1]);
  for (const int program : programs.Sent) EXPECT_NE(program, 87);
  // Without the option the conversion's own program changes are as they were: program 87.
  const Programs plain = ProgramsOn(ReadMidiBytes(ConvertLog(log.bytes(), {}).File), 1);
  ASSERT_FALSE(plain.Sent.empty());
  for (const int program : plain.Sent) EXPECT_EQ(program, 87);
}

TEST(GmPrograms, ANoteSettledAwayChangesNoProgram) {
  // A sine struck and ended within one frame between two bass notes: with
  // settled notes no one hears it, so the bass keeps its program.
  Log log;
  SetPatch(log, 1, kBass);
  PlayC(log, 1, 3, 20);
  SetPatch(log, 1, kSine);
  log.Fm(0, 0x28, 0xF1).Fm(0, 0x28, 0x01).Frame();
  SetPatch(log, 1, kBass);
  PlayC(log, 1, 3, 20);
  Options options = GmPrograms();
  options.SettledNotes = true;
  const Programs settled = ProgramsOn(ReadMidiBytes(ConvertLog(log.bytes(), options).File), 1);
  EXPECT_EQ(settled.Sent.size(), 1u);
  // Unsettled, the sine is a note of its own, with its own program.
  EXPECT_EQ(ProgramsOn(ReadMidiBytes(ConvertLog(log.bytes(), GmPrograms()).File), 1).Sent.size(), 3u);
}

TEST(GmPrograms, OddVoicesCountAsTheySound) {
  {
    // Registers never written: algorithm 0, its carrier at full level, a quiet sine, is a voice.
    Log log;
    PlayC(log, 0, 4, 20);
    const velmora::convert::Outcome outcome = ConvertLog(log.Take(), GmPrograms());
    ASSERT_TRUE(outcome.Voices.has_value());
    EXPECT_EQ(outcome.Voices->Voices, 1u);
  }
  {
    // Every carrier at 127 makes no sound: no voice, no program.
    Log log;
    SetPatch(log, 0, kSine, 127);
    PlayC(log, 0, 4, 20);
    const velmora::convert::Outcome outcome = ConvertLog(log.Take(), GmPrograms());
    EXPECT_EQ(outcome.Voices->Voices, 0u);
    EXPECT_TRUE(ProgramsOn(ReadMidiBytes(outcome.File), 0).Sent.empty());
  }
  {
    // Channel 6 while the DAC plays has no voice.
    Log log;
    log.Fm(0, 0x2B, 0x80);
    log.Fm(1, 0xA6, 4 << 3 | 2).Fm(1, 0xA2, 0x84).Fm(0, 0x28, 0xF6).Frame(5).Fm(0, 0x28, 0x06).Frame(5);
    EXPECT_EQ(ConvertLog(log.Take(), GmPrograms()).Voices->Voices, 0u);
  }
}

TEST(GmPrograms, ThousandsOfVoicesAreCappedAndTheRestTakeTheClosest) {
  std::mt19937 random(3);
  Log log = RandomVoicesPlayedOnce(random, 2000);
  const std::string folder = TempDir("many-voices");
  const velmora::convert::Outcome outcome = ConvertLog(log.Take(), GmPrograms(), velmora::midi::Layout::SingleTrack, folder);
  ASSERT_TRUE(outcome.Voices.has_value());
  EXPECT_GT(outcome.Voices->Voices, velmora::convert::kMostVoices);
  EXPECT_EQ(outcome.Voices->Kept, velmora::convert::kMostVoices);
  EXPECT_EQ(outcome.Voices->Files.size(), velmora::convert::kMostVoices);
}

// `voice` written to FM channel `channel` (0 to 2), register for register.
void SetVoice(Log& log, const velmora::convert::FmVoice& voice, int channel) {
  for (int slot = 0; slot < 4; ++slot) {
    const velmora::convert::FmOperator& op = voice.Operators[static_cast<std::size_t>(slot)];
    const int at = slot * 4 + channel;
    log.Fm(0, 0x30 + at, op.DetuneMultiple).Fm(0, 0x40 + at, op.TotalLevel).Fm(0, 0x50 + at, op.ScaleAttack);
    log.Fm(0, 0x60 + at, op.AmDecay).Fm(0, 0x70 + at, op.SustainRate).Fm(0, 0x80 + at, op.SustainRelease);
    log.Fm(0, 0x90 + at, op.SsgEg);
  }
  log.Fm(0, 0xB0 + channel, voice.AlgorithmFeedback);
}

// Past the cap, a voice is played as the first kept voice whose sound is
// nearest its own, every time it comes back: 64 voices kept, then more,
// each heard three times among the others.
TEST(GmPrograms, AVoiceBeyondTheCapIsTheFirstClosestKeptEachTimeItComesBack) {
  namespace convert = velmora::convert;
  std::mt19937 random(29);
  auto randomVoice = [&] {
    convert::FmVoice voice;
    voice.AlgorithmFeedback = static_cast<std::uint8_t>(random() & 0x3F);
    for (convert::FmOperator& op : voice.Operators) {
      op = {static_cast<std::uint8_t>(random() & 0x7F), static_cast<std::uint8_t>(random() & 0x7F),
            static_cast<std::uint8_t>(random() & 0xDF), static_cast<std::uint8_t>(random() & 0x9F),
            static_cast<std::uint8_t>(random() & 0x1F), static_cast<std::uint8_t>(random() & 0xFF),
            static_cast<std::uint8_t>(random() & 0x0F)};
    }
    voice.Operators[3].TotalLevel = 0;  // always a carrier: the voice sounds
    return voice;
  };
  std::vector<convert::FmVoice> kept, beyond;
  for (std::size_t i = 0; i < convert::kMostVoices; ++i) kept.push_back(randomVoice());
  for (int i = 0; i < 120; ++i) beyond.push_back(randomVoice());
  std::vector<std::size_t> order;
  for (std::size_t b = 0; b < beyond.size(); ++b) order.insert(order.end(), 3, b);
  std::shuffle(order.begin(), order.end(), random);
  Log log;
  for (const convert::FmVoice& voice : kept) {
    SetVoice(log, voice, 0);
    PlayC(log, 0, 4, 1);
  }
  for (const std::size_t b : order) {
    const int channel = static_cast<int>(random() % 3);
    SetVoice(log, beyond[b], channel);
    PlayC(log, channel, 4, 1);
  }
  auto distance = [](const convert::FmVoice& a, const convert::FmVoice& b) {
    const convert::VoiceBytes x = convert::BytesOf(a.Sound()), y = convert::BytesOf(b.Sound());
    int sum = 0;
    for (std::size_t i = 0; i < x.size(); ++i) sum += std::abs(x[i] - y[i]);
    return sum;
  };
  const convert::FoundVoices found = convert::FindVoices(log.bytes());
  ASSERT_EQ(found.Voices.size(), convert::kMostVoices);
  ASSERT_EQ(found.Uses.size(), kept.size() + order.size());
  EXPECT_EQ(found.Distinct, kept.size() + beyond.size());
  for (std::size_t u = 0; u < found.Uses.size(); ++u) {
    if (u < kept.size()) {
      EXPECT_EQ(found.Uses[u].Voice, u);
      continue;
    }
    const convert::FmVoice& heard = beyond[order[u - kept.size()]];
    std::size_t closest = 0;
    for (std::size_t k = 1; k < kept.size(); ++k) {
      if (distance(kept[k], heard) < distance(kept[closest], heard)) closest = k;
    }
    EXPECT_EQ(found.Uses[u].Voice, closest) << "key on " << u;
  }
}

TEST(GmPrograms, VoicesMeasuredSideBySideGetWhatEachGetsAlone) {
  std::mt19937 random(8);
  Log log;
  for (int i = 0; i < 40; ++i) {
    const int channel = static_cast<int>(random() % 3);
    SetRandomVoice(log, random, channel);
    PlayC(log, channel, 2 + static_cast<int>(random() % 4), 2);
  }
  namespace convert = velmora::convert;
  const convert::GmVoices chosen = convert::ChooseGmPrograms(convert::FindVoices(log.bytes()));
  ASSERT_GT(chosen.Found.Voices.size(), 8u);
  const std::vector<convert::VoicePart> parts = convert::PartsOf(chosen.Found);
  for (std::size_t v = 0; v < chosen.Found.Voices.size(); ++v) {
    EXPECT_EQ(chosen.Programs[v], convert::ChooseProgram(chosen.Found.Voices[v], parts[v])) << "voice " << v;
  }
}

void ExpectSameVoices(const velmora::convert::FoundVoices& whole, const velmora::convert::FoundVoices& pieces,
                      const std::string& what) {
  EXPECT_EQ(whole.Distinct, pieces.Distinct) << what;
  EXPECT_TRUE(whole.Voices == pieces.Voices) << what;
  ASSERT_EQ(whole.Uses.size(), pieces.Uses.size()) << what;
  for (std::size_t i = 0; i < whole.Uses.size(); ++i) {
    ASSERT_TRUE(whole.Uses[i] == pieces.Uses[i]) << what << ", key on " << i << " of " << whole.Uses.size();
  }
}

// Cut into pieces of a few hundred bytes, so that even a short log is read side by side.
// With `step`, each piece is read a stretch of that many bytes at a time,
// each stretch told of as it is done; every byte read is told of.
velmora::convert::FoundVoices InPieces(const Bytes& log, std::size_t pieces, std::size_t step = 0) {
  velmora::convert::VoiceSplit split;
  split.Pieces = pieces;
  split.SmallestPiece = 256;
  std::mutex mutex;
  std::size_t told = 0;
  if (step != 0) {
    split.ReadStep = step;
    split.Read = [&](std::span<const std::uint8_t> done) {
      const std::lock_guard<std::mutex> lock(mutex);
      told += done.size();
    };
  }
  velmora::convert::FoundVoices found = velmora::convert::FindVoicesSideBySide(log, split);
  // Each piece is read twice, for its registers and for its voices, save the last for its registers.
  if (step != 0 && pieces >= 2 && log.size() / 256 >= 2) {
    EXPECT_GE(told, log.size()) << "stretches told of";
  }
  return found;
}

// A song of more voices than a piece keeps is read again in one, and that
// read too lets the log's memory go a stretch at a time.
TEST(GmPrograms, ASongReadAgainInOneLetsItsMemoryGoAsItIsRead) {
  std::mt19937 random(31);
  const Bytes bytes = RandomVoicesPlayedOnce(random, 10000).Take();
  velmora::convert::VoiceSplit split;
  split.Pieces = 2;
  split.SmallestPiece = 256;
  split.ReadStep = 4096;
  std::mutex mutex;
  std::size_t told = 0;
  split.Read = [&](std::span<const std::uint8_t> done) {
    const std::lock_guard<std::mutex> lock(mutex);
    told += done.size();
  };
  ExpectSameVoices(velmora::convert::FindVoices(bytes), velmora::convert::FindVoicesSideBySide(bytes, split),
                   "10,000 voices in 2 pieces");
  // The first piece's registers, both pieces' voices, then the whole song.
  EXPECT_GE(told, 2 * bytes.size());
}

// A key on plays the frequency the chip does: the last high byte written to
// any channel, then the channel's low byte.
TEST(GmPrograms, AKeyOnsNoteTakesTheChipsOneFrequencyLatch) {
  const Bytes log = Log()
                        .Fm(0, 0xA5, 0x1B)    // channel 2's own high byte, block 3
                        .Fm(1, 0xA4, 0x14)    // then another channel's, on the other port: block 2
                        .Fm(0, 0xA1, 0xD3)    // the low byte: block 2, 0x4D3, about 125 Hz
                        .Fm(0, 0x28, 0xF1).Frame()
                        .bytes();
  const velmora::convert::FoundVoices found = velmora::convert::FindVoices(log);
  ASSERT_EQ(found.Uses.size(), 1u);
  EXPECT_EQ(found.Uses[0].Note, 47);
}

// In its special mode, channel 3's operators 1 to 3 take the frequencies
// written to 0xA9, 0xAA and 0xA8 through their own latch; out of it, and on
// the other port, those registers make no voice.
TEST(GmPrograms, ChannelThreeInItsSpecialModeHasItsOperatorsOwnFrequencies) {
  Log log;
  const Patch patch{7, 0, {{{1, 0, 31, 0, 0, 0, 15}, {1, 0, 31, 0, 0, 0, 15}, {1, 0, 31, 0, 0, 0, 15}, {1, 0, 31, 0, 0, 0, 15}}}};
  SetPatch(log, 1, patch);
  SetPatch(log, 2, patch);
  log.Fm(0, 0xA6, 4 << 3).Fm(0, 0xA2, 0x80);
  log.Fm(0, 0xAC, 0x21).Fm(0, 0xA8, 0x10)  // operator 3: block 4, 0x110
      .Fm(0, 0xA9, 0x20)                     // operator 1: the same latch, 0x120
      .Fm(0, 0xAE, 0x0B).Fm(0, 0xAA, 0x30)  // operator 2: block 1, 0x330
      .Fm(1, 0xAE, 0x3F).Fm(1, 0xA9, 0xFF);  // the other port has none of them
  const auto strike = [&](int channel) { log.Fm(0, 0x28, 0xF0 | channel).Frame().Fm(0, 0x28, channel).Frame(); };
  strike(2);  // not in the special mode: the channel's voice
  log.Fm(0, 0x27, 0x45);
  strike(2);
  strike(1);  // channel 2 has no special mode
  log.Fm(0, 0xA9, 0x21);
  strike(2);  // a new frequency, through the latch operator 2's write left: a new voice
  log.Fm(0, 0x27, 0x05);
  strike(2);  // out of it again
  const velmora::convert::FoundVoices found = velmora::convert::FindVoices(log.bytes());
  ASSERT_EQ(found.Voices.size(), 3u);
  ASSERT_EQ(found.Uses.size(), 5u);
  EXPECT_FALSE(found.Voices[0].OwnFrequencies);
  EXPECT_EQ(found.Voices[0].Frequencies, (std::array<std::uint16_t, 3>{}));
  EXPECT_TRUE(found.Voices[1].OwnFrequencies);
  EXPECT_EQ(found.Voices[1].Frequencies, (std::array<std::uint16_t, 3>{0x2120, 0x2110, 0x0B30}));
  EXPECT_EQ(found.Voices[2].Frequencies, (std::array<std::uint16_t, 3>{0x0B21, 0x2110, 0x0B30}));
  std::vector<int> voices;
  for (const auto& use : found.Uses) voices.push_back(use.Voice);
  EXPECT_EQ(voices, (std::vector<int>{0, 1, 0, 2, 0}));
  EXPECT_EQ(found.Uses[2].Channel, 1);
  // The note is the channel's frequency still.
  EXPECT_EQ(found.Uses[1].Note, found.Uses[0].Note);
}

TEST(GmPrograms, VoicesReadInPiecesAreTheVoicesReadInOne) {
  namespace convert = velmora::convert;
  // Real songs: voices set long before a cut, the DAC on across one.
  const std::vector<std::string> rips = RealRips(VELMORA_CORPUS_DIR);
  for (const std::string& rip : rips) {
    const convert::LoadedLog loaded = convert::LoadInput(rip);
    ASSERT_FALSE(loaded.Failure) << rip;
    const Bytes log(loaded.Commands.begin(), loaded.Commands.end());
    const convert::FoundVoices whole = convert::FindVoices(log);
    for (const std::size_t pieces : {2u, 7u, 16u}) {
      ExpectSameVoices(whole, InPieces(log, pieces), rip + " in " + std::to_string(pieces));
      ExpectSameVoices(whole, InPieces(log, pieces, 1000 + pieces), rip + " in stretches, " + std::to_string(pieces));
    }
  }
  // Random traffic: cuts inside commands, voices past the cap, and past what a piece keeps.
  std::mt19937 random(5);
  for (int round = 0; round < 12; ++round) {
    Log log;
    const int voices = round < 10 ? 300 : 12000;
    for (int i = 0; i < voices; ++i) {
      if (round % 3 == 2 && i == voices / 2) {
        // Writes of 1 to register 1, which read from anywhere stay out of
        // step, then a write of 0 that read out of step ends a frame: a piece
        // cut there starts out of step with the commands.
        for (int run = 0; run < 3000; ++run) log.Fm(0, 1, 1);
        log.Fm(0, 0, 0).Frame();
      }
      const int channel = static_cast<int>(random() % 3);
      const int port = static_cast<int>(random() % 2);
      for (int r = 0x30; r < 0xA0; r += 4) {
        if (random() % 4 == 0) log.Fm(port, r + channel, static_cast<int>(random() % 256));
      }
      if (random() % 8 == 0) log.Fm(0, 0x2B, random() % 2 == 0 ? 0x80 : 0);
      // Channel 3's mode, and its operators' frequencies with their own latch, through either port.
      if (random() % 6 == 0) log.Fm(static_cast<int>(random() % 2), 0x27, static_cast<int>(random() % 256));
      if (random() % 3 == 0) log.Fm(static_cast<int>(random() % 2), 0xAC + static_cast<int>(random() % 3), static_cast<int>(random() % 64));
      if (random() % 2 == 0) log.Fm(static_cast<int>(random() % 2), 0xA8 + static_cast<int>(random() % 3), static_cast<int>(random() % 256));
      if (random() % 5 == 0) log.Psg(0x80 | static_cast<int>(random() % 16)).Psg(static_cast<int>(random() % 64));
      // The chip's one frequency-high latch, written for this channel, for another or on the other port, or not at all.
      const int latch = static_cast<int>(random() % 4);
      if (latch != 0) {
        log.Fm(latch == 1 ? port : static_cast<int>(random() % 2), 0xA4 + (latch == 1 ? channel : static_cast<int>(random() % 3)),
               static_cast<int>(random() % 64));
      }
      log.Fm(port, 0xA0 + channel, static_cast<int>(random() % 256));
      log.Fm(0, 0x28, 0xF0 | (port * 4 + channel)).Frame(static_cast<int>(random() % 3));
    }
    Bytes bytes = log.Take();
    if (round % 3 == 1) {
      for (int stray = 0; stray < 40; ++stray) bytes[random() % bytes.size()] = static_cast<std::uint8_t>(random());
    }

    const convert::FoundVoices whole = convert::FindVoices(bytes);
    for (std::size_t pieces = 2; pieces <= 16; ++pieces) {
      ExpectSameVoices(whole, InPieces(bytes, pieces), "round " + std::to_string(round) + " in " + std::to_string(pieces));
      // Stretches of a few hundred bytes: many cut inside a command or a run of frame ends.
      ExpectSameVoices(whole, InPieces(bytes, pieces, 97 + 13 * pieces),
                       "round " + std::to_string(round) + " in stretches, " + std::to_string(pieces));
    }
  }
}

TEST(GmPrograms, TheVoicesReadBackAsTfiFilesOfWhatTheLogWrote) {
  Log log;
  const Patch brass{4, 6, {{{1, 20, 18, 5, 2, 2, 8}, {2, 22, 18, 5, 2, 3, 8}, {3, 0, 16, 4, 2, 2, 8}, {1, 0, 16, 4, 2, 2, 8}}}};
  SetPatch(log, 0, brass, 10);
  PlayC(log, 0, 4, 20);
  SetPatch(log, 0, brass, 2);  // louder: the file keeps these levels
  log.Fm(0, 0x30, 0x71);       // operator 1 detuned down by 3, multiple 1
  PlayC(log, 0, 4, 20);
  SetPatch(log, 2, kBass);
  PlayC(log, 2, 2, 20);
  const std::string folder = TempDir("tfi");
  const velmora::convert::Outcome outcome = ConvertLog(log.Take(), GmPrograms(), velmora::midi::Layout::SingleTrack, folder);
  ASSERT_TRUE(outcome.Voices.has_value());
  ASSERT_EQ(outcome.Voices->Files.size(), 3u);  // the detuned brass is a voice of its own
  const Programs programs = ProgramsOn(ReadMidiBytes(outcome.File), 0);
  ASSERT_FALSE(programs.Sent.empty());
  for (std::size_t i = 0; i < outcome.Voices->Files.size(); ++i) {
    const std::string name = std::filesystem::path(outcome.Voices->Files[i]).filename().string();
    EXPECT_TRUE(name.starts_with("song - FM ") && name.ends_with(" - 0" + std::to_string(i + 1) + ".tfi")) << name;
    const Bytes tfi = ReadFile(outcome.Voices->Files[i]);
    ASSERT_EQ(tfi.size(), 42u) << name;
    EXPECT_LE(tfi[0], 7);
    EXPECT_LE(tfi[1], 7);
    for (std::size_t op = 0; op < 4; ++op) {
      const std::uint8_t* f = &tfi[2 + op * 10];
      EXPECT_LE(f[0], 15);
      EXPECT_LE(f[1], 6);
      EXPECT_LE(f[2], 127);
      EXPECT_LE(f[3], 3);
      EXPECT_LE(f[4], 31);
      EXPECT_LE(f[5], 31);
      EXPECT_LE(f[6], 31);
      EXPECT_LE(f[7], 15);
      EXPECT_LE(f[8], 15);
      EXPECT_LE(f[9], 15);
    }
  }
  // The first file is the brass as written, its carriers at the loudest note's levels.
  const Bytes first = ReadFile(outcome.Voices->Files[0]);
  EXPECT_EQ(first[0], 4);
  EXPECT_EQ(first[1], 6);
  for (std::size_t slot = 0; slot < 4; ++slot) {
    const Operator& op = brass.Operators[slot];
    const std::uint8_t* f = &first[2 + slot * 10];
    const bool carrier = slot >= 2;
    EXPECT_EQ(f[0], op.Multiple) << slot;
    EXPECT_EQ(f[1], 3) << "no detune";
    EXPECT_EQ(f[2], op.TotalLevel + (carrier ? 10 : 0)) << slot;
    EXPECT_EQ(f[4], op.Attack);
    EXPECT_EQ(f[5], op.Decay);
    EXPECT_EQ(f[6], op.SustainRate);
    EXPECT_EQ(f[7], op.Release);
    EXPECT_EQ(f[8], op.SustainLevel);
  }
  const Bytes detuned = ReadFile(outcome.Voices->Files[1]);
  EXPECT_EQ(detuned[2], 1);
  EXPECT_EQ(detuned[3], 0) << "detuned down by 3";
  EXPECT_EQ(detuned[2 + 2 * 10 + 2], 2) << "the louder note's carrier level";
}

TEST(GmPrograms, SplitTracksAreNamedAfterTheirInstrumentAndNameEachChange) {
  Log log;
  SetPatch(log, 1, kBass);
  PlayC(log, 1, 2, 30);
  SetPatch(log, 1, kBass);
  PlayC(log, 1, 2, 30);
  // Channel 3 changes its voice: its track names the instrument at each change.
  SetPatch(log, 2, kBass);
  PlayC(log, 2, 3, 30);
  SetPatch(log, 2, kSine);
  PlayC(log, 2, 5, 30);
  const velmora::convert::Outcome outcome =
      ConvertLog(log.Take(), GmPrograms(), velmora::midi::Layout::TrackPerPlayingChannel);
  const ReadMidi midi = ReadMidiBytes(outcome.File);
  bool named = false;
  std::size_t instrumentNames = 0, onOtherTracks = 0;
  for (const ReadTrack& track : midi.Tracks) {
    bool third = false;
    for (const ReadEvent& event : track.Events) {
      const Bytes& m = event.Message;
      if (m.size() > 3 && m[0] == 0xFF && m[1] == 0x03) {
        const std::string text(m.begin() + 3, m.end());
        named |= text.starts_with("FM 2: ") && text.size() > 6;
        third = text.starts_with("FM 3: ");
      }
      if (m.size() > 3 && m[0] == 0xFF && m[1] == 0x04) (third ? instrumentNames : onOtherTracks) += 1;
    }
  }
  EXPECT_TRUE(named);
  EXPECT_EQ(instrumentNames, 2u);
  EXPECT_EQ(onOtherTracks, 0u) << "a channel that keeps its voice needs no instrument name";
}

}  // namespace

namespace {

// The measure in half the time is the measure: the same bits for made-up
// voices of every algorithm and for every voice of the real rips.
// A voice of random registers, of any algorithm and feedback; with `ssg`,
// its operators' SSG envelopes random too.
velmora::convert::FmVoice RandomVoice(std::mt19937& random, bool ssg) {
  velmora::convert::FmVoice voice;
  voice.AlgorithmFeedback = static_cast<std::uint8_t>(random() & 0x3F);
  for (auto& op : voice.Operators) {
    op = {static_cast<std::uint8_t>(random() & 0x7F), static_cast<std::uint8_t>(random() % 80),
          static_cast<std::uint8_t>(random() & 0xDF), static_cast<std::uint8_t>(random() & 0x9F),
          static_cast<std::uint8_t>(random() & 0x1F), static_cast<std::uint8_t>(random() & 0xFF),
          static_cast<std::uint8_t>(ssg ? random() & 0x0F : 0)};
  }
  // Channel 3 in its special mode, a third of the time: its operators' own
  // frequencies may step a turn or more a sample.
  if (random() % 3 == 0) {
    voice.OwnFrequencies = true;
    for (auto& frequency : voice.Frequencies) frequency = static_cast<std::uint16_t>(random() & 0x3FFF);
  }
  return voice;
}

TEST(VoiceSound, HeardFastIsHeardSlowlyToTheBit) {
  std::vector<velmora::convert::FmVoice> voices;
  std::mt19937 random(17);
  for (int i = 0; i < 24; ++i) voices.push_back(RandomVoice(random, true));
  // Voices that die away, of every algorithm: the fast measure leaves out
  // the frames their carriers cannot make loud, one of them feeding itself back.
  for (int i = 0; i < 16; ++i) {
    velmora::convert::FmVoice voice = RandomVoice(random, false);
    voice.AlgorithmFeedback = static_cast<std::uint8_t>((i % 8) | (i < 8 ? 0x28 : 0));
    for (auto& op : voice.Operators) {
      op.ScaleAttack = static_cast<std::uint8_t>(0x1C + i % 4);
      op.AmDecay = static_cast<std::uint8_t>(8 + i);
      op.SustainRelease = static_cast<std::uint8_t>(0xF0 | (op.SustainRelease & 0x0F));
    }
    voices.push_back(voice);
  }
  for (const auto& rip : RealRips(VELMORA_CORPUS_DIR)) {
    const velmora::convert::LoadedLog loaded = velmora::convert::LoadInput(rip);
    if (loaded.Failure) continue;
    const auto found = velmora::convert::FindVoices({loaded.Commands.data(), loaded.Commands.size()});
    voices.insert(voices.end(), found.Voices.begin(), found.Voices.begin() + std::min<std::size_t>(found.Voices.size(), 4));
  }
  for (std::size_t v = 0; v < voices.size(); ++v) {
    const auto fast = velmora::convert::Heard(voices[v]);
    const auto slow = velmora::convert::HeardSlowly(voices[v]);
    EXPECT_EQ(std::memcmp(fast.data(), slow.data(), sizeof(fast)), 0) << "voice " << v;
  }
}

// A voice played for a part of its length is the start of it played whole, to the bit.
TEST(VoiceSound, PlayedForAWhileIsTheStartOfItPlayedWhole) {
  std::mt19937 random(23);
  for (int i = 0; i < 12; ++i) {
    const velmora::convert::FmVoice voice = RandomVoice(random, i % 2 == 0);
    const int note = 24 + static_cast<int>(random() % 84);
    const double seconds = 0.01 + static_cast<double>(random() % 1000) / 1000;
    const std::vector<float> whole = velmora::convert::PlayVoice(voice, note);
    const std::vector<float> part = velmora::convert::PlayVoiceFor(voice, note, seconds);
    ASSERT_EQ(part.size(), static_cast<std::size_t>(seconds * velmora::convert::kSoundRate));
    EXPECT_EQ(std::memcmp(part.data(), whole.data(), part.size() * sizeof(float)), 0) << "voice " << i;
  }
  EXPECT_EQ(velmora::convert::PlayVoiceFor(velmora::convert::FmVoice{}, 60, 9).size(),
            velmora::convert::PlayVoice(velmora::convert::FmVoice{}, 60).size());
}

// Conversions side by side that meet one voice share its measure, note by
// note: each gets the voice's own measure to the bit, however the notes
// fell among them, and a voice met later is read back the same.
TEST(VoiceSound, AVoiceMetSideBySideIsMeasuredOnceToTheBit) {
  std::vector<velmora::convert::FmVoice> voices;
  std::mt19937 random(23);
  for (int i = 0; i < 3; ++i) voices.push_back(RandomVoice(random, false));
  std::vector<velmora::convert::VoiceSounds::Sounds> alone;
  for (const auto& voice : voices) alone.push_back(velmora::convert::Heard(voice));
  velmora::convert::VoiceSounds sounds;
  constexpr std::size_t kThreads = 12;
  std::vector<velmora::convert::VoiceSounds::Sounds> got(kThreads);
  {
    std::vector<std::jthread> threads;
    for (std::size_t t = 0; t < kThreads; ++t) {
      threads.emplace_back([&, t] { got[t] = sounds.Of(voices[t % voices.size()]); });
    }
  }
  for (std::size_t t = 0; t < kThreads; ++t) {
    EXPECT_EQ(std::memcmp(got[t].data(), alone[t % voices.size()].data(), sizeof(got[t])), 0) << "thread " << t;
  }
  const auto again = sounds.Of(voices[1]);
  EXPECT_EQ(std::memcmp(again.data(), alone[1].data(), sizeof(again)), 0);
}

// Conversions that ask for their voices all at once, each a different
// overlapping set and order, help measure one another's: each still gets
// every voice's own measure, in its order, and a drum struck by several at
// once is heard once.
TEST(VoiceSound, VoicesAskedAllAtOnceAreEachTheirOwnMeasure) {
  namespace convert = velmora::convert;
  std::vector<convert::FmVoice> voices;
  std::mt19937 random(31);
  for (int i = 0; i < 6; ++i) voices.push_back(RandomVoice(random, false));
  std::vector<convert::VoiceSounds::Sounds> alone;
  for (const auto& voice : voices) alone.push_back(convert::Heard(voice));
  convert::VoiceSounds sounds;
  constexpr std::size_t kThreads = 9;
  std::vector<std::vector<std::size_t>> asked(kThreads);
  std::vector<std::vector<convert::VoiceSounds::Sounds>> got(kThreads);
  std::atomic<int> heardDrums{0};
  std::vector<velmora::convert::SampleSound> drums(kThreads);
  std::latch together(kThreads);
  {
    std::vector<std::jthread> threads;
    for (std::size_t t = 0; t < kThreads; ++t) {
      // Three or four voices from a rotating start, some backwards.
      for (std::size_t k = 0; k < 3 + t % 2; ++k) asked[t].push_back((t + (t % 3 == 0 ? voices.size() - k : k)) % voices.size());
      threads.emplace_back([&, t] {
        std::vector<convert::FmVoice> mine;
        for (const std::size_t v : asked[t]) mine.push_back(voices[v]);
        got[t] = sounds.Of(mine);
        together.arrive_and_wait();
        drums[t] = sounds.StruckAsADrum(voices[0], 60, 8, [&] {
          ++heardDrums;
          return convert::DrumSoundOf(voices[0], 60, 8 / 60.0);
        });
      });
    }
  }
  const convert::SampleSound drum = convert::DrumSoundOf(voices[0], 60, 8 / 60.0);
  for (std::size_t t = 0; t < kThreads; ++t) {
    ASSERT_EQ(got[t].size(), asked[t].size());
    for (std::size_t k = 0; k < asked[t].size(); ++k) {
      EXPECT_EQ(std::memcmp(got[t][k].data(), alone[asked[t][k]].data(), sizeof(got[t][k])), 0) << "thread " << t << " voice " << k;
    }
    EXPECT_EQ(drums[t], drum) << "thread " << t;
  }
  EXPECT_EQ(heardDrums.load(), 1);
  // The carriers' powers kept for later conversions are the ones worked out afresh.
  const std::array<double, 3> lengths{0.05, 0.25, 1};
  for (int round = 0; round < 2; ++round) {
    EXPECT_EQ(sounds.HeldPowersOf(voices[2], lengths), convert::HeldPowers(voices[2], lengths)) << round;
  }
}

}  // namespace

namespace {

// A voice file names the channel that plays the voice most and its program.
TEST(InstrumentFiles, AreNamedAfterTheirChannelAndProgram) {
  EXPECT_EQ(velmora::convert::InstrumentFileName("Green Hill Zone", 1, "Electric Bass (finger)", 3),
            "Green Hill Zone - FM 2 - Electric Bass (finger) - 03.tfi");
  EXPECT_EQ(velmora::convert::InstrumentFileName("song", 5, "Lead 8 (bass + lead)", 12),
            "song - FM 6 - Lead 8 (bass + lead) - 12.tfi");
  EXPECT_EQ(velmora::convert::InstrumentFileName("song", 0, "a/b\\c:d*e?f\"g<h>i|j", 1),
            "song - FM 1 - a_b_c_d_e_f_g_h_i_j - 01.tfi");
}

}  // namespace

// What the song does with each voice: how low it plays, whether it sounds
// in chords with itself, and whether it is a line above the others.
TEST(VoiceParts, TellTheBassTheChordsAndTheLead) {
  namespace convert = velmora::convert;
  convert::FoundVoices found;
  found.Voices.resize(3);
  auto use = [&](std::int64_t frame, int channel, std::size_t voice, int note) {
    found.Uses.push_back({static_cast<std::int32_t>(frame), static_cast<std::uint8_t>(channel),
                          static_cast<std::uint16_t>(voice), static_cast<std::uint8_t>(note)});
  };
  for (std::int64_t bar = 0; bar < 8; ++bar) {
    use(bar * 8, 0, 0, 36 + static_cast<int>(bar % 2) * 7);  // voice 0: a bass, C2 and G2
    // Voice 1: a chord on three channels each bar.
    use(bar * 8, 1, 1, 60);
    use(bar * 8, 2, 1, 64);
    use(bar * 8, 3, 1, 67);
    // Voice 2: a line of single notes above them, four to a bar.
    for (std::int64_t beat = 0; beat < 4; ++beat) use(bar * 8 + beat * 2, 4, 2, 72 + static_cast<int>(beat));
  }
  const std::vector<convert::VoicePart> parts = convert::PartsOf(found);
  ASSERT_EQ(parts.size(), 3u);
  EXPECT_EQ(parts[0].Pitches, 2u);
  EXPECT_DOUBLE_EQ(parts[0].Low, 1.0);
  EXPECT_FALSE(parts[0].Lead);
  EXPECT_DOUBLE_EQ(parts[1].Low, 0.0);
  EXPECT_DOUBLE_EQ(parts[1].Chords, 1.0);
  EXPECT_FALSE(parts[1].Lead);
  EXPECT_EQ(parts[2].Note, 74);
  EXPECT_DOUBLE_EQ(parts[2].Chords, 0.0);
  EXPECT_TRUE(parts[2].Lead);
  // Alone, the same line leads nothing.
  convert::FoundVoices alone;
  alone.Voices.resize(1);
  for (const convert::VoiceUse& u : found.Uses) {
    if (u.Voice == 2) alone.Uses.push_back({u.Frame, u.Channel, 0, u.Note});
  }
  EXPECT_FALSE(convert::PartsOf(alone)[0].Lead);
}
