// The pass that gives each FM voice its General MIDI program: a program
// change before a channel's first note and wherever the voice of its next
// note differs from the last one sent on it, and no other on the FM channels.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "convert/analysis/fm_voices.h"
#include "convert/analysis/voice_sound.h"
#include "convert/passes/pass.h"
#include "convert/request.h"
#include "midi/track_messages.h"

namespace velmora::convert {

struct GmVoices {
  FoundVoices Found;
  std::vector<int> Programs;  // by voice
  std::vector<bool> Drums;    // by voice, whether it strikes like a drum in the song
  std::vector<int> Channels;  // by voice, the FM channel (0 to 5) that plays it most
  // By voice, the bank that tells apart voices of one program in the song's
  // sound bank; empty, or 0 for each, where none is sent.
  std::vector<int> Banks;
  // By FM channel, the program of the voice most heard on it, or -1; the
  // voices that play on the drum channel are not counted.
  std::array<int, 6> MostHeard{-1, -1, -1, -1, -1, -1};
};

// The program for each voice, by how it sounds and is built and the part the song gives it.
// With `sounds`, each voice is measured once for every conversion that shares them;
// at most `threads` measure at once (0: one for each usable processor).
GmVoices ChooseGmPrograms(FoundVoices found, VoiceSounds* sounds = nullptr, unsigned threads = 0);

// Sets each FM channel's MostHeard from the key ons of `voices`, the voices
// marked in `leftOut` (those that no longer play on the channel) not counted.
void NameChannelsByTheirVoices(GmVoices& voices, const std::vector<bool>& leftOut = {});

// A program sent: when (in frames), on which MIDI channel, which program.
struct ProgramSent {
  std::uint64_t Frame = 0;
  int Channel = 0;
  int Program = 0;
};

// Gives the single track, timed in frames, the voices' programs, each after
// a bank select where its bank differs from the last on its channel; `sent`
// the programs sent, in order.
void WithGmPrograms(midi::TrackMessages& track, const GmVoices& voices, std::vector<ProgramSent>& sent);

// The pass: the voices' programs given to the track, and the tracks of a
// split file named after them; none when `request` does not ask for it.
PassPointer GmProgramsPass(const Request& request);

}  // namespace velmora::convert
