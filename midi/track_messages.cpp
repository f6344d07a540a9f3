/*
 * Turns a closed track's bytes into a list of messages at absolute times, and such a list back
 * into bytes. With absolute times a pass can clear Kept or call InsertMessages without adjusting
 * the neighbours. Writing takes the differences again, so the list must stay in time order.
 */
#include "midi/track_messages.h"

#include <cstring>

#include "midi/event_bytes.h"
#include "midi/track.h"
#include "midi/track_reader.h"

namespace velmora::midi {

TrackMessages ReadTrackMessages(std::span<const std::uint8_t> track) {
  TrackMessages read;
  // A message takes at least three bytes: room for them all at once.
  read.Messages.reserve(track.size() / 3 + 1);
  // A failed read keeps the messages met before the bad bytes, so Read has to be checked first.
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
  // Each message takes at most five bytes of delta (four unless too long) and three of its own.
  std::vector<std::uint8_t> out(track.Messages.size() * 8 + 8);
  std::uint8_t* at = out.data();
  std::uint64_t last = 0;
  tooLong = false;
  auto append = [&](std::uint64_t time, const std::uint8_t* message, std::size_t size) {
    tooLong = tooLong || time - last > static_cast<std::uint64_t>(kMaxDelta);
    at += WriteVariableLength(at, static_cast<std::uint32_t>(time - last));
    std::memcpy(at, message, size);
    at += size;
    // Moves only with kept messages: times 10, 30 (dropped) and 50 give deltas 10 and 40.
    last = time;
  };
  for (const TimedMessage& message : track.Messages) {
    if (message.Kept) append(message.Time, message.Message.data(), message.Size);
  }
  append(track.End, kEndOfTrack, sizeof kEndOfTrack);
  out.resize(static_cast<std::size_t>(at - out.data()));
  return out;
}

void InsertMessages(TimedMessages& messages, std::span<const InsertedMessage> inserts) {
  if (inserts.empty()) return;
  std::size_t from = messages.size();
  messages.resize(messages.size() + inserts.size());
  std::size_t to = messages.size();
  // Working from the back, nothing is overwritten before it has moved: one insert before 1 among
  // three messages moves 2 to 3 and 1 to 2, then fills 1.
  for (std::size_t k = inserts.size(); k-- > 0;) {
    while (from > inserts[k].Before) messages[--to] = messages[--from];
    messages[--to] = inserts[k].Message;
  }
}

}  // namespace velmora::midi
