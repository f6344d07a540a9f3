// The chip's mix in a General MIDI synth: each channel's volume, once at the
// start, set so that its part sounds as loud against the others as the chips
// play it, the FM channels, the PSG's tones and the DAC's drums each at the
// chips' own level for the notes they play, against how loud the program or
// drum key the file gives them plays.
#pragma once

#include <array>
#include <vector>

#include "convert/analysis/drum_kit.h"
#include "convert/analysis/fm_voices.h"
#include "convert/chips/chip_events.h"
#include "convert/passes/pass.h"
#include "convert/request.h"
#include "midi/track_messages.h"

namespace velmora::convert {

// How loud FluidR3_GM plays `program` at `note` at full velocity over a note
// of `seconds`: its mean power, dB of full scale, between the notes and the
// lengths it was measured at.
double GmProgramLevel(int program, int note, double seconds);

// The note lengths a channel's carrier power is known at: 1/64 s to 1 s, doubling.
inline constexpr std::size_t kHeldLengths = 7;
using HeldLengthPowers = std::array<double, kHeldLengths>;

// By MIDI channel and note length, the chips' power of an FM channel's
// notes against what their velocities tell, which follow the mean of the
// carriers' levels at key on: the carriers' powers add up, and each dies
// away as its envelope does. 1 where no voice is known. The voices marked
// in `drums` play on the FM drums' channel, not their own. `sounds`, where
// given, keeps each voice's powers for the conversions after this one.
std::array<HeldLengthPowers, 16> CarrierPowers(const FoundVoices& voices, const std::vector<bool>& drums = {},
                                               VoiceSounds* sounds = nullptr);
// A channel's carrier power for a note of `seconds`, between the lengths known.
double CarrierPowerFor(const HeldLengthPowers& powers, double seconds);

// By MIDI channel, the energy of its notes as the chips play them and as the
// synth plays them: each note by its velocity, its length and the level of
// its part (the arguments as ChipMixVolumes takes them).
struct ChannelEnergies {
  std::array<double, 16> Chip{}, Synth{};
};
ChannelEnergies ChipMixEnergies(const midi::TrackMessages& track, const DrumKit& kit, const FoundVoices& voices,
                                double psgDrumsHeard = 1, const std::vector<bool>& fmDrums = {},
                                const PsgLevels* psgLevels = nullptr, VoiceSounds* sounds = nullptr);
// The same with every note's levels worked out on its own, and every drum
// key looked at in each fade of the noise: what ChipMixEnergies is held to.
ChannelEnergies ChipMixEnergiesNoteByNote(const midi::TrackMessages& track, const DrumKit& kit,
                                          const FoundVoices& voices, double psgDrumsHeard = 1,
                                          const std::vector<bool>& fmDrums = {}, const PsgLevels* psgLevels = nullptr,
                                          VoiceSounds* sounds = nullptr);

// The volume (controller 7) of each MIDI channel that keeps the chips' mix:
// the loudest part at 127, none where the channel plays no note.
// `psgDrumsHeard` is the share of the PSG drums' noise power the chip lets
// be heard, as PsgNoiseAsDrums gives it; `fmDrums` marks the voices whose
// notes FmVoicesAsDrums moved to the FM drums' channel.
// `psgLevels`, where given, tells how long each PSG tone channel sounded at
// each level: its notes' chip power is taken from those, not from their
// velocities, which miss a note's level rising after it is struck.
std::array<int, 16> ChipMixVolumes(const midi::TrackMessages& track, const DrumKit& kit, const FoundVoices& voices,
                                   double psgDrumsHeard = 1, const std::vector<bool>& fmDrums = {},
                                   const PsgLevels* psgLevels = nullptr, VoiceSounds* sounds = nullptr);

// Sets each channel's volume at the start of the track to `volumes` (0: as
// it is). The DAC's drums, the PSG's and the FM's, which share the drum
// channel in the file, take the loudest of their volumes, the others'
// velocities scaled to sound as their own volumes would.
// Returns, by channel, the factor its drum velocities were scaled by (1 where they were not).
std::array<double, 16> SetChannelVolumes(midi::TrackMessages& track, const std::array<int, 16>& volumes);

// The pass, or none when `request` does not ask for it.
PassPointer ChipMixPass(const Request& request);

}  // namespace velmora::convert
