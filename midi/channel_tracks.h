// A file with one track per MIDI channel (format 1), built from the finished
// single track, for sequencers that cannot take a format 0 file apart.
#pragma once

#include "midi/fault.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace velmora::midi {

inline constexpr int kMidiChannels = 16;

using ChannelNames = std::array<std::string, kMidiChannels>;

struct NamedTrack {
  int Channel = -1;                 // -1 for the first track, which names the song
  std::vector<std::uint8_t> Bytes;  // the track name, the events, the end of track
};

// A text of the song for the first track: a text event (kind 0x01) or a
// copyright notice (0x02), UTF-8.
struct SongText {
  std::uint8_t Kind = 0x01;
  std::string Text;
  bool operator==(const SongText&) const = default;
};

struct ChannelSplit {
  std::vector<NamedTrack> Tracks;  // the song's track, then every channel with events, ascending
  std::uint64_t EndTime = 0;       // ticks from the start to the end of track
  midi::Fault Fault;               // why the split cannot be written
};

// The first track of a split file: the song's name and `texts`, then
// `events` (delta timed, the last of them at `eventsEnd`), and the end of
// track at `endTime`.
std::vector<std::uint8_t> SongTrack(const std::string& title, std::span<const SongText> texts,
                                    std::span<const std::uint8_t> events, std::uint64_t eventsEnd,
                                    std::uint64_t endTime);

// The longest pause a delta time holds, in the frames of a file without a tempo map.
inline const std::string kLongestFramePause = "2^28 frames (over 51 days)";

// Splits a closed single track (ending with the end-of-track event) by
// channel. Every event keeps its absolute time and its order within its
// channel; every track ends where the single track ends. With
// `playingOnly`, a channel that strikes no note has no track, and its events
// are left out. The events of each channel in the mask `onDrums` (bit c
// for channel c) take a track of their own and play on the drum channel (9). `longestPause` names the
// longest pause a delta time holds in the track's own time unit.
ChannelSplit SplitTrackByChannel(std::span<const std::uint8_t> track, const std::string& title,
                                 const ChannelNames& names, bool playingOnly = false, std::uint16_t onDrums = 0,
                                 const std::string& longestPause = kLongestFramePause);

// The same split, in stretches of about `stretchBytes` of the track side by
// side, at most `threads` at once (0: one for each usable processor): the
// same tracks or the same fault.
ChannelSplit SplitTrackByChannelSideBySide(std::span<const std::uint8_t> track, const std::string& title,
                                           const ChannelNames& names, bool playingOnly = false, std::uint16_t onDrums = 0,
                                           const std::string& longestPause = kLongestFramePause,
                                           std::size_t stretchBytes = std::size_t{256} << 10, unsigned threads = 0);

}  // namespace velmora::midi
