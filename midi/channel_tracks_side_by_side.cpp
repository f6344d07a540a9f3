// The split by channel in stretches of the track side by side: each stretch
// counts its channels' bytes, then writes them where the stretches before it
// leave off, its first event on each channel timed from their last.
#include <algorithm>
#include <cstring>
#include <limits>

#include "midi/channel_track_parts.h"
#include "midi/channel_tracks.h"
#include "threads/side_by_side.h"
#include "midi/track.h"
#include "midi/track_reader.h"

namespace velmora::midi {
namespace {

using namespace channel_parts;

constexpr std::uint64_t kNever = std::numeric_limits<std::uint64_t>::max();
constexpr std::size_t kNoEvent = std::numeric_limits<std::size_t>::max();

// A delta time, cut to the longest there is: a longer one fails the split before anything is written.
std::uint32_t Delta(std::uint64_t time, std::uint64_t last) {
  return static_cast<std::uint32_t>(std::min<std::uint64_t>(time - (last == kNever ? 0 : last), kMaxDelta));
}
bool TooLong(std::uint64_t time, std::uint64_t last) {
  return time - (last == kNever ? 0 : last) > static_cast<std::uint64_t>(kMaxDelta);
}

// One stretch of whole events, and what it tells of each channel.
struct Stretch {
  TrackStretch Part;
  std::array<std::size_t, kMidiChannels> Bytes{};  // all but the first event's delta
  std::array<std::uint64_t, kMidiChannels> First{}, Last{};
  std::array<std::size_t, kMidiChannels> FirstAt{};  // by event number in the stretch
  std::array<std::size_t, kMidiChannels> PauseAt{};  // the first pause too long after the first event
  std::array<bool, kMidiChannels> Strikes{};
  // For writing: where each channel's events go in its track, and the time
  // of its event before them.
  std::array<std::size_t, kMidiChannels> Offset{};
  std::array<std::uint8_t*, kMidiChannels> Cursor{};
  std::array<std::uint64_t, kMidiChannels> Before{};

  template <typename OnEvent>
  void Read(OnEvent onEvent) const {
    std::uint64_t ignored = 0;
    std::size_t index = 0;
    ReadSingleTrack(Part.Events, ignored, [&](std::uint64_t time, int channel, auto message) {
      onEvent(index++, Part.Start + time, static_cast<std::size_t>(channel), message);
    });
  }

  void Count() {
    First.fill(kNever);
    Last.fill(kNever);
    FirstAt.fill(kNoEvent);
    PauseAt.fill(kNoEvent);
    Read([&](std::size_t index, std::uint64_t time, std::size_t channel, auto message) {
      if (First[channel] == kNever) {
        First[channel] = time;
        FirstAt[channel] = index;
      } else {
        if (PauseAt[channel] == kNoEvent && TooLong(time, Last[channel])) PauseAt[channel] = index;
        Bytes[channel] += static_cast<std::size_t>(VariableLengthSize(Delta(time, Last[channel])));
      }
      Bytes[channel] += message.size();
      Strikes[channel] |= (message[0] & 0xF0) == kNoteOn && message[2] != 0;
      Last[channel] = time;
    });
  }

  void Write(const std::array<bool, kMidiChannels>& kept, std::uint16_t onDrums) {
    std::array<std::uint64_t, kMidiChannels> last = Before;
    Read([&](std::size_t, std::uint64_t time, std::size_t channel, auto message) {
      if (!kept[channel]) return;
      std::uint8_t*& out = Cursor[channel];
      out += WriteVariableLength(out, Delta(time, last[channel]));
      std::memcpy(out, message.data(), message.size());
      if (((onDrums >> channel) & 1) != 0) *out = static_cast<std::uint8_t>((*out & 0xF0) | kDrumChannel);
      out += message.size();
      last[channel] = time;
    });
  }
};

}  // namespace

ChannelSplit SplitTrackByChannelSideBySide(std::span<const std::uint8_t> track, const std::string& title,
                                           const ChannelNames& names, bool playingOnly, std::uint16_t onDrums,
                                           const std::string& longestPause, std::size_t stretchBytes,
                                           unsigned threads) {
  ChannelSplit split;
  // The track is checked whole as it is cut.
  const std::vector<TrackStretch> cut = CutTrackSideBySide(track, stretchBytes, split.EndTime);
  if (cut.empty()) {
    split.Fault = {FaultKind::NotATrack, "the converted track is damaged and cannot be split into channels"};
    return split;
  }
  std::vector<Stretch> stretches(cut.size());
  for (std::size_t s = 0; s < cut.size(); ++s) stretches[s].Part = cut[s];
  threads::RunSideBySide(stretches.size(), [&](std::size_t s) { stretches[s].Count(); }, threads);

  // In the track's order: which channels have tracks, their sizes, each
  // stretch's place in them, and the first pause too long.
  std::array<bool, kMidiChannels> kept{};
  for (const Stretch& stretch : stretches) {
    for (std::size_t c = 0; c < kMidiChannels; ++c) kept[c] = kept[c] || !playingOnly || stretch.Strikes[c];
  }
  std::array<std::uint64_t, kMidiChannels> last;
  last.fill(kNever);
  std::array<std::size_t, kMidiChannels> sizes{};
  int pausedChannel = -1;
  for (Stretch& stretch : stretches) {
    std::size_t pauseAt = kNoEvent;
    int pauseChannel = -1;
    for (std::size_t c = 0; c < kMidiChannels; ++c) {
      if (!kept[c] || stretch.First[c] == kNever) continue;
      std::size_t at = stretch.PauseAt[c];
      if (TooLong(stretch.First[c], last[c])) at = stretch.FirstAt[c];
      if (at < pauseAt) {
        pauseAt = at;
        pauseChannel = static_cast<int>(c);
      }
      stretch.Before[c] = last[c];
      stretch.Offset[c] = sizes[c];
      sizes[c] += static_cast<std::size_t>(VariableLengthSize(Delta(stretch.First[c], last[c]))) + stretch.Bytes[c];
      last[c] = stretch.Last[c];
    }
    if (pausedChannel < 0) pausedChannel = pauseChannel;
  }
  std::array<bool, kMidiChannels> has{};
  for (std::size_t c = 0; c < kMidiChannels; ++c) {
    if (last[c] == kNever) continue;
    has[c] = true;
    if (pausedChannel < 0 && TooLong(split.EndTime, last[c])) pausedChannel = static_cast<int>(c);
    sizes[c] += NameEventSize(names[c]) + static_cast<std::size_t>(VariableLengthSize(Delta(split.EndTime, last[c]))) + 3;
  }
  split.Fault = SplitFault(sizes, has, pausedChannel, split.EndTime, longestPause);
  if (split.Fault) return split;

  const std::array<std::uint8_t*, kMidiChannels> events = MakeTracks(split, title, names, sizes, has);
  for (Stretch& stretch : stretches) {
    for (std::size_t c = 0; c < kMidiChannels; ++c) {
      if (events[c] != nullptr) stretch.Cursor[c] = events[c] + stretch.Offset[c];
    }
  }
  threads::RunSideBySide(stretches.size(), [&](std::size_t s) { stretches[s].Write(kept, onDrums); }, threads);
  for (std::size_t i = 1; i < split.Tracks.size(); ++i) {
    const auto c = static_cast<std::size_t>(split.Tracks[i].Channel);
    std::uint8_t* out = split.Tracks[i].Bytes.data() + sizes[c] - 3;
    out -= VariableLengthSize(Delta(split.EndTime, last[c]));
    out += WriteVariableLength(out, Delta(split.EndTime, last[c]));
    std::memcpy(out, kEndOfTrack, sizeof kEndOfTrack);
  }
  return split;
}

}  // namespace velmora::midi
