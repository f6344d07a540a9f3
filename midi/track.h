// The event encoder: the track of one conversion, into which every event is
// appended through AddMidiEvent.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "midi/event_bytes.h"
#include "midi/fault.h"
#include "midi/large_buffer_allocator.h"

namespace velmora::midi {

enum EventStatus : int {
  kNoteOff = 128,
  kNoteOn = 144,
  kControlChange = 176,
  kProgramChange = 192,
  kPitchBend = 224,
  kMetaEvent = 255,
};

inline constexpr int kEndOfTrackMeta = 47;

// The controllers the conversion writes.
inline constexpr int kDataEntryHigh = 6;
inline constexpr int kVolumeController = 7;
inline constexpr int kPanController = 10;
inline constexpr int kExpressionController = 11;
inline constexpr int kDataEntryLow = 38;
inline constexpr int kParameterNumberLow = 100;
inline constexpr int kParameterNumberHigh = 101;

// Why the track can no longer be written; set by AddMidiEvent instead of
// writing bytes that would make the file invalid.
enum class TrackFault {
  None,
  DeltaTooLarge,
  TrackTooLong,
  DrainFailed,  // the drain refused a chunk: it keeps why
};

// Where the bytes of a track written as it is made go, a chunk at a time;
// false stops the track.
using TrackDrain = std::function<bool(std::span<const std::uint8_t>)>;

class Track {
 public:
  Track() = default;
  Track(Track&& other) noexcept;
  Track& operator=(Track&& other) noexcept;
  Track(const Track&) = delete;
  Track& operator=(const Track&) = delete;
  ~Track();

  // Appends one event; an unknown kind appends nothing.
  void AddMidiEvent(std::int32_t delta, int status, int channel, int data1, int data2 = 0) {
    const auto kind = static_cast<std::uint8_t>(status);
    // Plain comparisons rather than a switch: GCC 12.2 takes the code after
    // a switch on this byte as unreachable once the call is inlined with a
    // constant kind (tools/compiler_repro/switch_on_a_byte.cpp shows it).
    const bool threeBytes = kind == kNoteOff || kind == kNoteOn || kind == kControlChange;
    std::uint32_t message;
    int messageSize = 3;
    if (threeBytes) {
      message = static_cast<std::uint8_t>(kind | static_cast<std::uint8_t>(channel)) |
                static_cast<std::uint32_t>(static_cast<std::uint8_t>(data1)) << 8 |
                static_cast<std::uint32_t>(static_cast<std::uint8_t>(data2)) << 16;
    } else if (kind == kPitchBend) {
      const auto [lsb, msb] = PitchBendBytes(static_cast<std::int16_t>(data1));
      message = static_cast<std::uint8_t>(kind | static_cast<std::uint8_t>(channel)) |
                static_cast<std::uint32_t>(lsb) << 8 | static_cast<std::uint32_t>(msb) << 16;
    } else if (kind == kProgramChange) {
      message = static_cast<std::uint8_t>(kind | static_cast<std::uint8_t>(channel)) |
                static_cast<std::uint32_t>(static_cast<std::uint8_t>(data1)) << 8;
      messageSize = 2;
    } else if (kind == kMetaEvent && static_cast<std::uint8_t>(channel) == kEndOfTrackMeta) {
      message = 0xFFu | static_cast<std::uint32_t>(kEndOfTrackMeta) << 8 |
                static_cast<std::uint32_t>(static_cast<std::uint8_t>(data1)) << 16;
    } else {
      return;
    }
    Append(delta, message, messageSize);
  }

  // Frames pass before the next event: the track counts them and gives the
  // next event made with Add their sum as its delta time. A count beyond
  // the longest delta stops one past it, so that the event fails the track.
  void Wait(std::int64_t frames) {
    pending_ = frames >= kPendingLimit - pending_ ? kPendingLimit : pending_ + static_cast<std::int32_t>(frames);
  }
  // The frames counted since the last event.
  std::int32_t Pending() const { return pending_; }
  // Forgets them, returning them: whoever takes them places them.
  std::int32_t TakePending() { return std::exchange(pending_, 0); }
  // Appends one event after the frames counted since the last.
  void Add(int status, int channel, int data1, int data2 = 0) {
    AddMidiEvent(pending_, status, channel, data1, data2);
    pending_ = 0;
  }

  // Appends the events of another track that was made to go on from where
  // this one stands, `framesBefore` added to the first one's delta. False,
  // appending nothing, when that delta would be too large for a delta time.
  bool AppendFollowing(std::span<const std::uint8_t> events, std::int32_t framesBefore);

  // Forgets every event and the frames since the last, keeping the room.
  void Clear() {
    pending_ = 0;
    size_ = 0;
    drained_ = 0;
    fault_ = TrackFault::None;
    SetRoomyUntil();
  }

  // Makes room for about `bytes` track bytes so that a large conversion does
  // not copy the track while it grows. A failed reservation is harmless.
  void Reserve(std::size_t bytes);

  // From now on, the bytes go to `drain` each time about `chunkBytes` are
  // ready, and only the last chunk stays in the track. The track fills a
  // second buffer meanwhile: a chunk stays as it is until the next is drained.
  void DrainInto(TrackDrain drain, std::size_t chunkBytes);

  // The bytes not yet drained: all of them for a track that is not drained.
  std::span<const std::uint8_t> Bytes() const { return {data_, size_}; }
  std::size_t Size() const { return size_; }
  // Every byte of the track, drained or not.
  std::uint64_t Length() const { return drained_ + size_; }
  // The most bytes a track can hold: its length is a signed 32-bit count.
  static constexpr std::uint64_t kLongest = 0x7FFFFFFF;
  TrackFault Fault() const { return fault_; }

 private:
  // Longest event: four delta bytes and three more; each is stored as one
  // word of eight, so this much room is kept free at the end.
  static constexpr std::size_t kRoom = 8;
  static constexpr std::int32_t kPendingLimit = kMaxDelta + 1;

  void Append(std::int32_t delta, std::uint32_t message, int messageSize) {
    if (fault_ != TrackFault::None) return;
    if (delta < 0 || delta > kMaxDelta) {
      // A longer quantity would not be a valid delta time; the run reports it.
      fault_ = TrackFault::DeltaTooLarge;
      return;
    }
    // The whole event is put together in one word and stored at once;
    // bytes stored one by one and read back as a block would stall.
    int deltaSize = 0;
    std::uint64_t word = delta < 0x80 ? static_cast<std::uint64_t>(delta)
                                      : VariableLengthWord(static_cast<std::uint32_t>(delta), deltaSize);
    if (delta < 0x80) deltaSize = 1;
    const auto eventSize = static_cast<std::size_t>(deltaSize + messageSize);
    if (size_ >= roomyUntil_ && !MakeRoom(eventSize)) return;
    word |= static_cast<std::uint64_t>(message) << (8 * deltaSize);
    StoreWord(data_ + size_, word, static_cast<int>(kRoom));
    size_ += eventSize;
  }

  // Room for `bytes` more, within the longest track a file can hold; false,
  // with the fault set, when there is none.
  bool MakeRoom(std::size_t bytes);
  // Doubles the room, or drains the track; false, with the fault set, when it cannot.
  bool Grow();
  // Sets where the room for any event, within the longest track, ends.
  void SetRoomyUntil();

  std::uint8_t* data_ = nullptr;
  std::size_t size_ = 0;
  std::size_t capacity_ = 0;
  std::uint64_t drained_ = 0;
  TrackDrain drain_;
  std::uint8_t* spare_ = nullptr;  // the chunk being drained, while the track fills the other
  TrackFault fault_ = TrackFault::None;
  // Below this size any event fits, in the buffer and in the longest track:
  // one comparison an event where most events need no more.
  std::size_t roomyUntil_ = 0;
  std::int32_t pending_ = 0;
};

// Closes the track with the end-of-track event. Returns why the track cannot
// be written, if it cannot.
midi::Fault FinishTrack(Track& track);

}  // namespace velmora::midi
