// Finding the tempo a musician counts from the times the notes start: the
// finest step the song plays on (a 16th, a 32nd or a triplet of the beat),
// its quarter note, where its bars fall, and where the step changes.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "midi/tempo_map.h"

namespace velmora::convert {

// The finest note the song's step is.
enum class Subdivision { Sixteenths, ThirtySeconds, Triplets };

// A stretch of the song on one step.
struct GridSegment {
  double Downbeat = 0;  // the frame of its first bar line
  double Step = 0;      // frames between the lines of the finest note it plays
  double Quarter = 0;   // frames per quarter note
};

struct FoundTempo {
  bool Found = false;                 // false: no step stands out, and the timing stays as it is
  std::vector<GridSegment> Segments;  // the first holds the song's first downbeat; each later starts at its own
  Subdivision Finest = Subdivision::Sixteenths;
  double FirstOnset = 0;  // the frame of the song's first note
};

// The written lines: 32nds of the quarter, or triplet 16ths.
inline constexpr int kLinesPerQuarter = 8;
inline constexpr int kTripletLinesPerQuarter = 6;
// The quarter note lies within 60 to 200 BPM; a 32nd within 7.5 to 2.25 frames.
inline constexpr double kLongestQuarter = 60;
inline constexpr double kShortestQuarter = 18;
// Frames per 32nd line at 60 and 200 BPM.
inline constexpr double kShortestLine = kShortestQuarter / kLinesPerQuarter;
inline constexpr double kLongestLine = kLongestQuarter / kLinesPerQuarter;
// No tempo anywhere in a file lies outside 30 to 300 BPM.
inline constexpr std::uint32_t kFastestMicroseconds = 200000;
inline constexpr std::uint32_t kSlowestMicroseconds = 2000000;
// An onset within half a frame of a line is on it, a millisecond allowed for the file's ticks.
inline constexpr double kOnLine = 0.5 + 0.06;
// Whether an onset `distance` frames from a line is on it; whole frames
// exactly at the reach are, whatever the rounding of the arithmetic.
constexpr bool OnLine(double distance) { return distance <= kOnLine + 1e-9 && distance >= -kOnLine - 1e-9; }

// `onsets` are note-start frames, ascending; at most `threads` work at once
// (0: one for each usable processor).
FoundTempo FindTempo(std::span<const std::int64_t> onsets, unsigned threads = 0);

// The tempo map and time signatures that put the found grid on the file's:
// 960 ticks to the quarter, each segment's lines on its 32nds (or triplet
// 16ths), its downbeats on bar lines. What comes before the first downbeat
// is a pickup of whole 16ths after rests of whole 16ths; the end of a
// segment's last bar before the next segment is a short bar of 16ths. No
// bar is shorter than a 16th.
struct TempoLayout {
  midi::TempoMap Map;
  std::string Pickup;       // the first bar's time signature where notes lead into the first downbeat: "3/16"
  std::size_t Changes = 0;  // tempo changes where the step changes
  double TakenUp = 0;       // frames of lead-in the first bar of notes takes up at a slower tempo
};
TempoLayout TempoMapFor(const FoundTempo& found);

// The onsets within half a frame of a line of the map's grid, as a
// sequencer shows it: lines `linesPerQuarter` to the quarter from each bar line.
std::size_t OnWrittenLines(const midi::TempoMap& map, int linesPerQuarter, std::span<const std::int64_t> onsets);

// One tempo throughout, from the first frame.
midi::TempoMap FixedTempoMap(double bpm);

// Beats per minute of a quarter of `frames`.
constexpr double BeatsPerMinute(double quarterFrames) { return 60.0 * 60.0 / quarterFrames; }

}  // namespace velmora::convert
