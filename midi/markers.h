// Marker events (meta 0x06) put into a finished track at their times: how a
// file tells sequencers and game-music engines where the song loops; and
// instrument names (meta 0x04) where a channel's voice changes.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace velmora::midi {

inline constexpr std::uint8_t kMarkerMeta = 0x06;
inline constexpr std::uint8_t kInstrumentNameMeta = 0x04;

struct Marker {
  std::uint64_t Time = 0;  // in the track's ticks
  std::string Text;
  std::uint8_t Kind = kMarkerMeta;
  int Channel = -1;  // -1: the first track; else the track of that MIDI channel in a split file
};

// The closed track (delta-timed channel and meta events, no running status,
// ending with its end of track) with the markers, of any channel, ascending by time, each
// ahead of the events at its time; a marker after the track's last event
// moves its end there. Empty when the bytes are no such track.
std::vector<std::uint8_t> InsertMarkers(std::span<const std::uint8_t> track, std::span<const Marker> markers);

}  // namespace velmora::midi
