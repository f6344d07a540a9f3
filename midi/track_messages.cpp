#include "midi/track_messages.h"

#include "midi/event_bytes.h"
#include "midi/track.h"
#include "midi/track_reader.h"

namespace velmora::midi {

TrackMessages ReadTrackMessages(std::span<const std::uint8_t> track) {
  TrackMessages read;
  read.Read = ReadSingleTrack(track, read.End, [&](std::uint64_t time, int, auto message) {
    TimedMessage& timed = read.Messages.emplace_back();
    timed.Time = time;
    timed.Size = static_cast<std::uint8_t>(message.size());
    for (std::size_t i = 0; i < message.size(); ++i) timed.Message[i] = message[i];
  });
  return read;
}

std::vector<std::uint8_t> WriteTrackMessages(const TrackMessages& track, bool& tooLong) {
  static constexpr std::uint8_t kEndOfTrack[] = {0xFF, kEndOfTrackMeta, 0x00};
  std::vector<std::uint8_t> out;
  out.reserve(track.Messages.size() * 4 + 8);
  std::uint64_t last = 0;
  tooLong = false;
  auto append = [&](std::uint64_t time, std::span<const std::uint8_t> message) {
    tooLong = tooLong || time - last > static_cast<std::uint64_t>(kMaxDelta);
    AppendVariableLength(out, static_cast<std::uint32_t>(time - last));
    out.insert(out.end(), message.begin(), message.end());
    last = time;
  };
  for (const TimedMessage& message : track.Messages) {
    if (message.Kept) append(message.Time, {message.Message.data(), message.Size});
  }
  append(track.End, kEndOfTrack);
  return out;
}

}  // namespace velmora::midi
