// What the split by channel writes into every track, whether the track is
// split in one pass or in stretches side by side.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "midi/channel_tracks.h"
#include "midi/event_bytes.h"
#include "threads/side_by_side.h"
#include "midi/track.h"

namespace velmora::midi::channel_parts {

inline constexpr std::uint8_t kTrackNameMeta = 0x03;
inline constexpr std::uint8_t kDrumChannel = 9;
inline constexpr std::uint8_t kEndOfTrack[] = {0xFF, kEndOfTrackMeta, 0x00};

inline std::string LongPause(const std::string& what, const std::string& longest) {
  return what + " " + longest + " or more, which a MIDI delta time cannot hold";
}

inline std::size_t NameEventSize(const std::string& text) {
  return 1 + 2 + static_cast<std::size_t>(VariableLengthSize(static_cast<std::uint32_t>(text.size()))) + text.size();
}

// A meta event of text at delta 0: a track name, a text, a copyright.
inline void AppendTextEvent(std::vector<std::uint8_t>& out, std::uint8_t kind, const std::string& text) {
  out.insert(out.end(), {0x00, 0xFF, kind});
  AppendVariableLength(out, static_cast<std::uint32_t>(text.size()));
  out.insert(out.end(), text.begin(), text.end());
}

inline void AppendNameEvent(std::vector<std::uint8_t>& out, const std::string& text) {
  AppendTextEvent(out, kTrackNameMeta, text);
}

// Why a split cannot be written whose channels with events (`has`) take
// `sizes` bytes each, whose first pause too long is on `pausedChannel` (-1
// for none), and which lasts until `endTime`; none when it can.
inline Fault SplitFault(const std::array<std::size_t, kMidiChannels>& sizes, const std::array<bool, kMidiChannels>& has,
                        int pausedChannel, std::uint64_t endTime, const std::string& longestPause) {
  for (std::size_t c = 0; c < kMidiChannels; ++c) {
    if (has[c] && sizes[c] > static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max())) {
      return {FaultKind::TrackTooLong, "channel " + std::to_string(c) + " gives more than 2 GiB of MIDI events"};
    }
  }
  if (pausedChannel >= 0) {
    return {FaultKind::PauseTooLong, LongPause("channel " + std::to_string(pausedChannel) + " has a pause of", longestPause)};
  }
  // The song's own track is only its name and the end of track.
  if (endTime > static_cast<std::uint64_t>(kMaxDelta)) return {FaultKind::PauseTooLong, LongPause("the song lasts", longestPause)};
  return {};
}

// The song's track, then one for each channel with events, named and of its
// size; where each channel's events go after its name.
inline std::array<std::uint8_t*, kMidiChannels> MakeTracks(ChannelSplit& split, const std::string& title,
                                                          const ChannelNames& names,
                                                          const std::array<std::size_t, kMidiChannels>& sizes,
                                                          const std::array<bool, kMidiChannels>& has) {
  split.Tracks.reserve(1 + kMidiChannels);
  split.Tracks.emplace_back().Bytes = SongTrack(title, {}, {}, 0, split.EndTime);
  std::array<std::size_t, kMidiChannels> nameSizes{};
  std::size_t total = 0;
  for (std::size_t c = 0; c < kMidiChannels; ++c) {
    if (!has[c]) continue;
    NamedTrack& named = split.Tracks.emplace_back();
    named.Channel = static_cast<int>(c);
    AppendNameEvent(named.Bytes, names[c]);
    nameSizes[c] = named.Bytes.size();
    total += sizes[c];
  }
  // Each track's memory first touched by a thread of its own, where there is much of it.
  auto sizeTrack = [&](std::size_t t) {
    NamedTrack& named = split.Tracks[t];
    const auto c = static_cast<std::size_t>(named.Channel);
    named.Bytes.reserve(sizes[c]);
    named.Bytes.resize(sizes[c]);
  };
  constexpr std::size_t kSizedSideBySide = std::size_t{2} << 20;
  if (total >= kSizedSideBySide) {
    threads::RunSideBySide(split.Tracks.size() - 1, [&](std::size_t t) { sizeTrack(t + 1); });
  } else {
    for (std::size_t t = 1; t < split.Tracks.size(); ++t) sizeTrack(t);
  }
  std::array<std::uint8_t*, kMidiChannels> events{};
  for (std::size_t t = 1; t < split.Tracks.size(); ++t) {
    const auto c = static_cast<std::size_t>(split.Tracks[t].Channel);
    events[c] = split.Tracks[t].Bytes.data() + nameSizes[c];
  }
  return events;
}

}  // namespace velmora::midi::channel_parts
