/*
 * Splits one closed track into a song track and a track per channel by reading it twice. The first
 * pass adds up the exact bytes each channel needs; the second writes the events through raw
 * pointers into buffers of that size. Both take their delta times from the same `last` array, so
 * they must see the same events and start from the same state. Faults are settled between the
 * passes, before any track is made.
 */
#include "midi/channel_tracks.h"

#include <algorithm>
#include <cstring>
#include <limits>

#include "midi/channel_track_parts.h"
#include "midi/track.h"
#include "midi/track_reader.h"

namespace velmora::midi {
using namespace channel_parts;

std::vector<std::uint8_t> SongTrack(const std::string& title, std::span<const SongText> texts,
                                    std::span<const std::uint8_t> events, std::uint64_t eventsEnd,
                                    std::uint64_t endTime) {
  std::vector<std::uint8_t> bytes;
  // Room for the name, the events, a delta of up to 4 bytes and the 3-byte end of track; texts are
  // not counted, so they may make the vector grow.
  bytes.reserve(NameEventSize(title) + events.size() + 4 + 3);
  AppendNameEvent(bytes, title);
  for (const SongText& text : texts) AppendTextEvent(bytes, text.Kind, text.Text);
  bytes.insert(bytes.end(), events.begin(), events.end());
  // The minimum keeps the unsigned subtraction from wrapping: events ending at 500 in a track
  // ending at 480 give a delta of 0.
  AppendVariableLength(bytes, static_cast<std::uint32_t>(endTime - std::min(eventsEnd, endTime)));
  bytes.insert(bytes.end(), std::begin(kEndOfTrack), std::end(kEndOfTrack));
  return bytes;
}

ChannelSplit SplitTrackByChannel(std::span<const std::uint8_t> track, const std::string& title,
                                 const ChannelNames& names, bool playingOnly, std::uint16_t onDrums,
                                 const std::string& longestPause) {
  ChannelSplit split;
  const std::uint64_t none = std::numeric_limits<std::uint64_t>::max();

  // First pass: the exact size of every channel's track, so that each is
  // filled without being copied as it grows.
  std::array<std::uint64_t, kMidiChannels> last;
  last.fill(none);
  std::array<std::size_t, kMidiChannels> sizes{};
  int pausedChannel = -1;
  // A gap too long marks the split as failed; the pass that writes never sees one.
  auto gap = [&](int channel, std::uint64_t time) {
    // Time runs from the channel's own previous event, or from 0 for its first: events at 100 and
    // 148 give 100 and 48, whatever other channels do between.
    const std::uint64_t delta = time - (last[channel] == none ? 0 : last[channel]);
    if (delta > static_cast<std::uint64_t>(kMaxDelta)) {
      if (pausedChannel < 0) pausedChannel = channel;
      return static_cast<std::uint32_t>(kMaxDelta);
    }
    return static_cast<std::uint32_t>(delta);
  };
  // Which channels strike a note: only they have tracks, when only the playing ones do.
  std::array<bool, kMidiChannels> kept{};
  if (playingOnly) {
    std::uint64_t ignored = 0;
    ReadSingleTrack(track, ignored, [&](std::uint64_t, int channel, auto message) {
      // A note-on of velocity 0 is a note-off in MIDI, so it does not count as a strike.
      if ((message[0] & 0xF0) == kNoteOn && message[2] != 0) kept[channel] = true;
    });
  } else {
    kept.fill(true);
  }
  const bool read = ReadSingleTrack(track, split.EndTime, [&](std::uint64_t time, int channel, auto message) {
    if (!kept[channel]) return;
    // A note-on of 3 bytes after a gap of 200 takes 5, as 200 needs a two-byte delta.
    sizes[channel] += static_cast<std::size_t>(VariableLengthSize(gap(channel, time))) + message.size();
    last[channel] = time;
  });
  if (!read) {
    split.Fault = {FaultKind::NotATrack, "the converted track is damaged and cannot be split into channels"};
    return split;
  }
  std::array<bool, kMidiChannels> has{};
  for (int channel = 0; channel < kMidiChannels; ++channel) {
    if (last[channel] == none) continue;
    has[channel] = true;
    // This gap can also be too long and set `pausedChannel`, so it must be taken before the fault
    // is decided.
    sizes[channel] += NameEventSize(names[channel]) + VariableLengthSize(gap(channel, split.EndTime)) + 3;
  }
  split.Fault = SplitFault(sizes, has, pausedChannel, split.EndTime, longestPause);
  if (split.Fault) return split;

  // Second pass: the events themselves, each channel's track sized exactly and written through a cursor.
  std::array<std::uint8_t*, kMidiChannels> cursor = MakeTracks(split, title, names, sizes, has);
  // The second pass starts again from time 0; with the old times left in, the subtraction would
  // wrap and the deltas would no longer fit the sizes.
  last.fill(none);
  ReadSingleTrack(track, split.EndTime, [&](std::uint64_t time, int channel, auto message) {
    if (!kept[channel]) return;
    std::uint8_t*& out = cursor[channel];
    out += WriteVariableLength(out, gap(channel, time));
    std::memcpy(out, message.data(), message.size());
    // Only the channel nibble changes, 0x93 to 0x99, so the size holds; cursor and timing still go
    // by the original channel.
    if (((onDrums >> channel) & 1) != 0) *out = static_cast<std::uint8_t>((*out & 0xF0) | kDrumChannel);
    out += message.size();
    last[channel] = time;
  });
  // Track 0 is already closed by SongTrack. For the others `last` is again as the first pass left
  // it, so the closing delta fills exactly the room counted for it.
  for (std::size_t i = 1; i < split.Tracks.size(); ++i) {
    std::uint8_t*& out = cursor[split.Tracks[i].Channel];
    out += WriteVariableLength(out, gap(split.Tracks[i].Channel, split.EndTime));
    std::memcpy(out, kEndOfTrack, sizeof kEndOfTrack);
  }
  return split;
}

}  // namespace velmora::midi
