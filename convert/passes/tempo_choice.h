// The pass that chooses the file's tempo map: none, one tempo given, or the
// one found in the notes.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "convert/options.h"
#include "midi/tempo_map.h"

namespace velmora::convert {

// The frames at which the FM and PSG notes of the closed single track start,
// drums left out. A note struck again within a frame or two of the last on
// its channel is a vibrato or a slide, not a new onset.
std::vector<std::int64_t> NoteOnsets(std::span<const std::uint8_t> track);
// The same onsets, the track read in stretches of about `stretchBytes` side
// by side, at most `threads` at once (0: one for each usable processor).
std::vector<std::int64_t> NoteOnsetsSideBySide(std::span<const std::uint8_t> track,
                                               std::size_t stretchBytes = std::size_t{256} << 10, unsigned threads = 0);

struct ChosenTempo {
  std::optional<midi::TempoMap> Map;  // none: the file keeps the timing of frames
  double Bpm = 0;                     // of its first bar
  double StepFrames = 0;              // frames per step of the finest note the song plays
  std::size_t Changes = 0;            // tempo changes where the step changes
  std::string Finest;                 // "32nds" or "triplets" where the step is finer than a 16th
  std::string Pickup;                 // the pickup bar's time signature: "3/16"
  bool NoneFound = false;             // asked to find one, and none stands out
};

// The tempo map `choice` asks for over the closed single track, found on at most `threads`.
ChosenTempo ChooseTempo(const TempoChoice& choice, std::span<const std::uint8_t> track, unsigned threads = 0);

}  // namespace velmora::convert
