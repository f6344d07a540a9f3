// A tempo map for a track timed in frames: the file's division, its tempo
// changes, and the re-timing of every event to the tick nearest its time.
#pragma once

#include "midi/fault.h"

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace velmora::midi {

// Fine enough that a tick is well under a millisecond at any tempo the map writes.
inline constexpr int kTempoTicksPerQuarter = 960;
inline constexpr std::uint64_t kTicksPerBar = 4 * kTempoTicksPerQuarter;  // 4/4

struct TempoChange {
  std::uint64_t Tick = 0;
  std::uint32_t MicrosecondsPerQuarter = 500000;
};

// A time signature from its bar line on: `Beats` notes of 1/2^`Power` each.
struct MetreChange {
  std::uint64_t Tick = 0;
  std::uint8_t Beats = 4;
  std::uint8_t Power = 2;
  std::uint64_t BarTicks() const { return Beats * (4ULL * kTempoTicksPerQuarter >> Power); }
};

class TempoMap {
 public:
  // `changes` and `metres` ascending by tick; 4/4 from tick 0 unless `metres` starts there.
  explicit TempoMap(std::vector<TempoChange> changes, std::vector<MetreChange> metres = {});

  const std::vector<TempoChange>& Changes() const { return changes_; }
  const std::vector<MetreChange>& Metres() const { return metres_; }
  // Where `tick` falls, in microseconds from the start, exactly as a player reads the map.
  double MicrosecondsAt(std::uint64_t tick) const;
  // The tick nearest `microseconds`. A time within half a millisecond of a
  // tempo change counts as that change's own, so that a change lasting
  // almost nothing still starts on its tick.
  std::uint64_t TickAt(double microseconds) const;

  // Reads the map forward: a call at a time or tick no earlier than the
  // last goes on from the change the last one found; an earlier one searches.
  class Reader {
   public:
    explicit Reader(const TempoMap& map) : map_(map) {}
    std::uint64_t TickAt(double microseconds);
    double MicrosecondsAt(std::uint64_t tick);

   private:
    const TempoMap& map_;
    std::size_t byTime_ = 0, byTick_ = 0;
  };

 private:
  std::size_t ChangeAtTick(std::uint64_t tick) const;
  std::size_t ChangeAtTime(double microseconds) const;
  double MicrosecondsIn(std::size_t change, std::uint64_t tick) const;
  std::uint64_t TickIn(std::size_t change, double microseconds) const;

  std::vector<TempoChange> changes_;
  std::vector<MetreChange> metres_;
  std::vector<double> starts_;  // microseconds at each change
};

// The longest pause a delta time holds on the map's ticks, for messages:
// "2^28 ticks (about 39 hours at this tempo)".
std::string LongestPauseOn(const TempoMap& map);

struct RetimedTrack {
  std::vector<std::uint8_t> Bytes;  // closed with the end-of-track event
  std::uint64_t EndTick = 0;
  midi::Fault Fault;  // why it cannot be written
};

// Re-times the closed track, whose delta times are frames of 1/60 s, onto
// the map's ticks. With `withTempo`, the time signatures and the tempo
// changes are written into it too, ahead of the events at their ticks.
RetimedTrack RetimeTrack(std::span<const std::uint8_t> track, const TempoMap& map, bool withTempo);

// The same, in stretches of about `stretchBytes` of the track side by side,
// at most `threads` at once (0: one for each usable processor).
RetimedTrack RetimeTrackSideBySide(std::span<const std::uint8_t> track, const TempoMap& map, bool withTempo,
                                   std::size_t stretchBytes = std::size_t{256} << 10, unsigned threads = 0);

// The time signature and tempo changes as track events (each with its delta
// time from the one before, the first at tick 0), for a file's first track.
std::vector<std::uint8_t> TempoEvents(const TempoMap& map, std::uint64_t& lastTick);

}  // namespace velmora::midi
