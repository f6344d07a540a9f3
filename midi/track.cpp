/*
 * Events are stored straight into data_ while size_ is below roomyUntil_; past that, MakeRoom
 * checks the length limit and calls Grow. Grow doubles the buffer through Reserve or, once
 * DrainInto has set a drain, hands the chunk over and swaps in the spare buffer. The first fault
 * sticks and turns later appends into no-ops, so events can be appended unchecked and FinishTrack
 * asked at the end.
 */
#include "midi/track.h"

#include <limits>
#include <new>
#include <algorithm>
#include <cstring>
#include <utility>

namespace velmora::midi {

namespace {

constexpr std::size_t kLongestTrack = static_cast<std::size_t>(Track::kLongest);

}  // namespace

Track::Track(Track&& other) noexcept
    : data_(std::exchange(other.data_, nullptr)),
      size_(std::exchange(other.size_, 0)),
      capacity_(std::exchange(other.capacity_, 0)),
      drained_(std::exchange(other.drained_, 0)),
      drain_(std::move(other.drain_)),
      spare_(std::exchange(other.spare_, nullptr)),
      fault_(std::exchange(other.fault_, TrackFault::None)),
      roomyUntil_(std::exchange(other.roomyUntil_, 0)),
      pending_(std::exchange(other.pending_, 0)) {}

Track& Track::operator=(Track&& other) noexcept {
  if (this != &other) {
    // Both are freed while capacity_ still holds the size of the old buffers.
    FreeLargeBuffer(data_, capacity_);
    FreeLargeBuffer(spare_, capacity_);
    data_ = std::exchange(other.data_, nullptr);
    spare_ = std::exchange(other.spare_, nullptr);
    size_ = std::exchange(other.size_, 0);
    capacity_ = std::exchange(other.capacity_, 0);
    drained_ = std::exchange(other.drained_, 0);
    drain_ = std::move(other.drain_);
    fault_ = std::exchange(other.fault_, TrackFault::None);
    roomyUntil_ = std::exchange(other.roomyUntil_, 0);
    pending_ = std::exchange(other.pending_, 0);
  }
  return *this;
}

Track::~Track() {
  FreeLargeBuffer(data_, capacity_);
  FreeLargeBuffer(spare_, capacity_);
}

void Track::Reserve(std::size_t bytes) {
  if (bytes <= capacity_) return;
  // The extra kRoom lets the last event of a longest track still be stored as a whole word.
  bytes = std::min(bytes, kLongestTrack + kRoom);
  try {
    auto* larger = static_cast<std::uint8_t*>(AllocateLargeBuffer(bytes));
    if (size_ > 0) std::memcpy(larger, data_, size_);
    FreeLargeBuffer(data_, capacity_);
    data_ = larger;
    capacity_ = bytes;
    SetRoomyUntil();
  } catch (const std::bad_alloc&) {
    // The buffer simply grows as it is filled.
  }
}

void Track::DrainInto(TrackDrain drain, std::size_t chunkBytes) {
  Reserve(std::max(chunkBytes, 4 * kRoom));
  spare_ = static_cast<std::uint8_t*>(AllocateLargeBuffer(capacity_));
  drain_ = std::move(drain);
}

bool Track::AppendFollowing(std::span<const std::uint8_t> events, std::int32_t framesBefore) {
  if (events.empty()) return true;
  // The first event's delta time, re-encoded with the frames before it.
  std::uint32_t delta = 0;
  // For 81 00 the loop gives 1 << 7 | 0 = 128; with 100 frames before it, 228 is written as 81 64.
  // A quantity cut short or longer than four bytes is refused before anything is written.
  std::size_t deltaSize = 0;
  do {
    if (deltaSize == 4 || deltaSize == events.size()) return false;
    delta = delta << 7 | (events[deltaSize] & 0x7Fu);
  } while ((events[deltaSize++] & 0x80) != 0);
  if (framesBefore < 0 || std::int64_t{framesBefore} + delta > kMaxDelta) return false;
  if (fault_ != TrackFault::None) return true;
  const std::uint32_t first = static_cast<std::uint32_t>(framesBefore) + delta;
  if (!MakeRoom(static_cast<std::size_t>(VariableLengthSize(first)))) return true;
  size_ += static_cast<std::size_t>(WriteVariableLength(data_ + size_, first));
  std::span<const std::uint8_t> rest = events.subspan(deltaSize);
  while (!rest.empty()) {
    if (capacity_ - size_ < kRoom && !Grow()) return true;
    // With 100 bytes free, 93 are copied; the 7 left are fewer than kRoom, so the next turn grows
    // or drains first.
    const std::size_t part = std::min(rest.size(), capacity_ - size_ - kRoom + 1);
    if (!MakeRoom(part)) return true;
    std::memcpy(data_ + size_, rest.data(), part);
    size_ += part;
    rest = rest.subspan(part);
  }
  return true;
}

bool Track::MakeRoom(std::size_t bytes) {
  if (fault_ != TrackFault::None) return false;
  if (drained_ + size_ + bytes > kLongestTrack) {
    fault_ = TrackFault::TrackTooLong;
    return false;
  }
  // The free space must be the larger of kRoom and `bytes`: 8 for a 3-byte event, 20 for 20 bytes.
  return capacity_ - size_ >= kRoom + bytes - std::min(bytes, kRoom) || Grow();
}

void Track::SetRoomyUntil() {
  // An event takes at most kRoom bytes of the buffer and fewer of the track.
  const std::uint64_t inTrack = kLongestTrack - std::min<std::uint64_t>(drained_, kLongestTrack);
  // A capacity of 4096 gives 4089, as at size 4088 exactly 8 bytes are free. Zero sends every
  // append through MakeRoom, which checks the exact size.
  const std::size_t inBuffer = capacity_ >= kRoom ? capacity_ - kRoom + 1 : 0;
  roomyUntil_ = static_cast<std::size_t>(std::min<std::uint64_t>(inBuffer, inTrack >= kRoom ? inTrack - kRoom + 1 : 0));
}

bool Track::Grow() {
  if (drain_) {
    if (!drain_({data_, size_})) {
      fault_ = TrackFault::DrainFailed;
      return false;
    }
    drained_ += size_;
    size_ = 0;
    // The drained chunk becomes the spare and is not written to until the next drain swaps it
    // back.
    std::swap(data_, spare_);
    SetRoomyUntil();
    return true;
  }
  const std::size_t before = capacity_;
  Reserve(std::max<std::size_t>(4096, 2 * capacity_));
  // Reserve swallows a failed allocation, so an unchanged capacity is the only sign of it.
  if (capacity_ == before) throw std::bad_alloc();  // no memory left, as a vector would say
  return true;
}

midi::Fault FinishTrack(Track& track) {
  // Written with a delta of 0, as 00 FF 2F 00: frames still pending are not added. On a failed
  // track this appends nothing, and the earlier fault is reported.
  track.AddMidiEvent(0, kMetaEvent, kEndOfTrackMeta, 0);
  switch (track.Fault()) {
    case TrackFault::None:
      return {};
    case TrackFault::DeltaTooLarge:
      return {FaultKind::PauseTooLong,
              "the log has a pause of 2^28 frames (over 51 days) or more before an event, "
              "which a MIDI delta time cannot hold"};
    case TrackFault::TrackTooLong:
      return {FaultKind::TrackTooLong, "the log gives more than 2 GiB of MIDI events, more than one track can hold"};
    case TrackFault::DrainFailed:
      return {FaultKind::DrainFailed, "the track could not be written as it was made"};
  }
  return {};
}

}  // namespace velmora::midi
