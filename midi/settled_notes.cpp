#include "midi/settled_notes.h"

#include <array>

#include "midi/event_bytes.h"
#include "midi/track.h"
#include "midi/track_reader.h"

namespace velmora::midi {
namespace {

constexpr std::size_t kNone = static_cast<std::size_t>(-1);
constexpr std::uint8_t kEndOfTrack[] = {0xFF, kEndOfTrackMeta, 0x00};

struct Event {
  std::uint64_t Time = 0;
  std::array<std::uint8_t, 3> Message{};
  std::uint8_t Size = 0;
  bool Kept = true;
};

// Of the key on its channel: the note on of the note sounding.
struct Key {
  std::size_t On = kNone;
};

}  // namespace

SettledTrack SettleNotes(std::span<const std::uint8_t> track) {
  SettledTrack settled;
  std::vector<Event> events;
  std::uint64_t end = 0;
  const bool read = ReadSingleTrack(track, end, [&](std::uint64_t time, int, auto message) {
    Event& event = events.emplace_back();
    event.Time = time;
    event.Size = static_cast<std::uint8_t>(message.size());
    for (std::size_t i = 0; i < message.size(); ++i) event.Message[i] = message[i];
  });
  if (!read) {
    settled.Fault = "the converted track is damaged and its notes cannot be settled";
    return settled;
  }
  std::array<Key, 16 * 128> keys{};
  for (std::size_t i = 0; i < events.size(); ++i) {
    Event& event = events[i];
    const int kind = event.Message[0] & 0xF0;
    if (kind != kNoteOn && kind != kNoteOff) continue;
    Key& key = keys[static_cast<std::size_t>(event.Message[0] & 0x0F) * 128 + (event.Message[1] & 0x7F)];
    const bool on = kind == kNoteOn && event.Message[2] != 0;
    if (on) {
      key.On = i;
    } else if (key.On != kNone) {
      // Struck and ended at once: no note at all. A key struck, ended and
      // struck again at one tick is so one note, the last.
      if (events[key.On].Time == event.Time) {
        events[key.On].Kept = false;
        event.Kept = false;
      }
      key.On = kNone;
    }
  }
  std::vector<std::uint8_t>& out = settled.Bytes;
  out.reserve(track.size());
  std::uint64_t last = 0;
  bool tooLong = false;
  auto append = [&](std::uint64_t time, std::span<const std::uint8_t> message) {
    // Two pauses either side of a note left out may make one too long.
    tooLong = tooLong || time - last > static_cast<std::uint64_t>(kMaxDelta);
    AppendVariableLength(out, static_cast<std::uint32_t>(time - last));
    out.insert(out.end(), message.begin(), message.end());
    last = time;
  };
  for (const Event& event : events) {
    if (event.Kept) append(event.Time, {event.Message.data(), event.Size});
  }
  append(end, kEndOfTrack);
  if (tooLong) {
    settled.Bytes.clear();
    settled.Fault = "a pause of 2^28 frames (over 51 days) or more, which a MIDI delta time cannot hold";
  }
  return settled;
}

}  // namespace velmora::midi
