// The tempo map's own events as a track writes them, for the retimes of a
// track in one pass or in stretches side by side.
#pragma once

#include <algorithm>
#include <cstdint>
#include <vector>

#include "midi/tempo_map.h"
#include "midi/track.h"

namespace velmora::midi::map_events {

inline constexpr double kMicrosecondsPerFrame = 1e6 / 60;
inline constexpr std::uint8_t kEndOfTrack[] = {0xFF, kEndOfTrackMeta, 0x00};

inline void AppendTempo(std::vector<std::uint8_t>& out, std::uint32_t microseconds) {
  out.insert(out.end(), {0xFF, 0x51, 0x03, static_cast<std::uint8_t>(microseconds >> 16),
                         static_cast<std::uint8_t>(microseconds >> 8), static_cast<std::uint8_t>(microseconds)});
}

// A click on each quarter (24 MIDI clocks), or on each shorter note the signature counts; 8 32nds a quarter.
inline void AppendMetre(std::vector<std::uint8_t>& out, const MetreChange& metre) {
  const auto clocks = static_cast<std::uint8_t>(std::max(1, 96 >> metre.Power));
  out.insert(out.end(), {0xFF, 0x58, 0x04, metre.Beats, metre.Power, clocks, 0x08});
}

struct MapEvent {
  std::uint64_t Tick;
  const MetreChange* Metre;  // or the tempo
  std::uint32_t Microseconds;
};

// The map's events by tick, a time signature ahead of a tempo on the same tick.
inline std::vector<MapEvent> EventsOf(const TempoMap& map) {
  std::vector<MapEvent> events;
  for (const MetreChange& metre : map.Metres()) events.push_back({metre.Tick, &metre, 0});
  for (const TempoChange& change : map.Changes()) events.push_back({change.Tick, nullptr, change.MicrosecondsPerQuarter});
  std::stable_sort(events.begin(), events.end(), [](const MapEvent& a, const MapEvent& b) { return a.Tick < b.Tick; });
  return events;
}

inline void AppendMapEvent(std::vector<std::uint8_t>& out, const MapEvent& event) {
  if (event.Metre != nullptr) {
    AppendMetre(out, *event.Metre);
  } else {
    AppendTempo(out, event.Microseconds);
  }
}

}  // namespace velmora::midi::map_events
