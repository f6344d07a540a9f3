// The song's own sound bank: its FM voices, the PSG's tones and noise and
// the DAC's kit, each played by a model of the chips, laid over the keys
// and programs the song's MIDI file plays them at.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "convert/analysis/drum_kit.h"
#include "convert/analysis/fm_voices.h"
#include "convert/request.h"
#include "soundfont/sound_font.h"

namespace velmora::convert {

struct BankVoice {
  FmVoice Voice;  // as the song plays it; its carriers are played at full level
  int LowNote = 60, HighNote = 60;  // the lowest and highest MIDI notes the file plays it at
  int Shift = 0;                    // semitones from the channel's register pitch to the note written
  std::uint16_t Bank = 0;
  std::uint8_t Program = 0;
  std::string Name;
};

// A drum key the PSG's noise plays, and how its hits sound: their level
// frame by frame against the strike's, for as long as they last.
struct NoiseDrum {
  int Key = 0;
  int Rate = 0;  // 0 to 2
  bool White = true;
  std::vector<float> Envelope;  // by frame; none: the strike's level throughout
  double Seconds = 0.5;
};

struct SongSounds {
  std::string Name;
  std::vector<BankVoice> Voices;
  int PsgProgram = 80;                    // the tones' program
  std::array<int, 2> NoisePrograms{125, 126};  // the noise's as notes: periodic, white
  std::vector<NoiseDrum> NoiseDrums;      // on keys the kit leaves free
  const DrumKit* Kit = nullptr;           // the DAC's samples on their keys
  // The file's channel volumes balance a General MIDI synth's programs; the
  // bank's sounds are at the chips' own levels, so it leaves them out.
  bool OwnLevels = false;
  // The drum parts' levels: the file may turn one down in its velocities to
  // share the drum channel's volume, which these undo.
  double DacGain = 1, NoiseDrumGain = 1;
  unsigned Threads = 0;  // as Request::Threads
};

// The bank; nothing where `play` plays nothing.
std::optional<soundfont::Bank> MakeSongBank(const SongSounds& song, const ChipPlayer& play);

// The bank of the drum kit, as synths take it.
inline constexpr int kDrumBank = 128;

}  // namespace velmora::convert
