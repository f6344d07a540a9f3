// Finding the step a game's sound driver plays on (the 16th note, in frames,
// fractions allowed), where its bars fall, and where it changes, from the
// times the notes start.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "midi/tempo_map.h"

namespace velmora::convert {

// A stretch of the song on one step.
struct GridSegment {
  double Downbeat = 0;  // the frame of a bar line: the segment's first, or for the song's first segment any
  double Step = 0;      // frames per 16th note
};

struct FoundTempo {
  bool Found = false;                 // false: no step stands out, and the timing stays as it is
  double FirstLine = 0;               // the song's first 16th line at or after frame 0
  std::vector<GridSegment> Segments;  // the first covers the song's start; each other starts at its downbeat
  double OnGridShare = 0;             // of the onsets the segments were fitted to
};

// The quarter note lies within 60 to 300 BPM: the 16th within 15 to 3 frames.
inline constexpr double kShortestStep = 3.0;
inline constexpr double kLongestStep = 15.0;

// `onsets` are note-start frames, ascending.
FoundTempo FindTempo(std::span<const std::int64_t> onsets);

// The tempo map that puts the found grid on the file's: 960 ticks to the
// quarter, each 16th line on a 16th, each downbeat on a bar line. A pickup
// before the first downbeat fills the end of a first bar.
midi::TempoMap TempoMapFor(const FoundTempo& found);

// One tempo throughout, from the first frame.
midi::TempoMap FixedTempoMap(double bpm);

// Beats per minute of a 16th of `step` frames.
constexpr double BeatsPerMinute(double step) { return 60.0 * 60.0 / (4 * step); }

}  // namespace velmora::convert
