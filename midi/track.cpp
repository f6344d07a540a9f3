#include "midi/track.h"

#include <limits>
#include <new>
#include <stdexcept>

namespace velmora::midi {

void Track::Reserve(std::size_t bytes) {
  try {
    bytes_.reserve(bytes);
  } catch (const std::bad_alloc&) {
    // The buffer simply grows as it is filled.
  } catch (const std::length_error&) {
  }
}

void Track::AddMidiEvent(std::int32_t delta, int status, int channel, int data1, int data2) {
  const auto kind = static_cast<std::uint8_t>(status);
  // Plain comparisons rather than a switch: GCC 12 with link-time
  // optimisation turned that switch into code that appended nothing.
  const bool channelMessage =
      kind == kNoteOff || kind == kNoteOn || kind == kControlChange || kind == kProgramChange || kind == kPitchBend;
  const bool endOfTrack = kind == kMetaEvent && static_cast<std::uint8_t>(channel) == kEndOfTrackMeta;
  if (!channelMessage && !endOfTrack) return;
  if (fault_ != TrackFault::None) return;
  if (delta < 0 || delta > kMaxDelta) {
    // A longer quantity would not be a valid delta time; the run reports it.
    fault_ = TrackFault::DeltaTooLarge;
    return;
  }
  // Longest event: four delta bytes and three more.
  if (bytes_.size() > static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max() - 8)) {
    fault_ = TrackFault::TrackTooLong;
    return;
  }

  // The message bytes after the delta time, first byte lowest.
  const auto channelBits = static_cast<std::uint8_t>(channel);
  std::uint32_t message = 0;
  int messageSize = 3;
  switch (kind) {
    case kNoteOff:
    case kNoteOn:
    case kControlChange:
      message = static_cast<std::uint8_t>(kind | channelBits) |
                static_cast<std::uint32_t>(static_cast<std::uint8_t>(data1)) << 8 |
                static_cast<std::uint32_t>(static_cast<std::uint8_t>(data2)) << 16;
      break;
    case kProgramChange:
      message = static_cast<std::uint8_t>(kind | channelBits) |
                static_cast<std::uint32_t>(static_cast<std::uint8_t>(data1)) << 8;
      messageSize = 2;
      break;
    case kPitchBend: {
      const auto [lsb, msb] = PitchBendBytes(static_cast<std::int16_t>(data1));
      message = static_cast<std::uint8_t>(kind | channelBits) | static_cast<std::uint32_t>(lsb) << 8 |
                static_cast<std::uint32_t>(msb) << 16;
      break;
    }
    default:  // end of track
      message = 0xFFu | static_cast<std::uint32_t>(kEndOfTrackMeta) << 8 |
                static_cast<std::uint32_t>(static_cast<std::uint8_t>(data1)) << 16;
      break;
  }
  // The whole event is put together in one word and appended in one piece;
  // bytes stored one by one and read back as a block would stall.
  int deltaSize = 0;
  std::uint64_t word = VariableLengthWord(static_cast<std::uint32_t>(delta), deltaSize);
  word |= static_cast<std::uint64_t>(message) << (8 * deltaSize);
  const int appended = deltaSize + messageSize;
  std::uint8_t bytes[8];
  StoreWord(bytes, word, appended);
  bytes_.insert(bytes_.end(), bytes, bytes + appended);
}

std::string FinishTrack(Track& track) {
  track.AddMidiEvent(0, kMetaEvent, kEndOfTrackMeta, 0);
  switch (track.Fault()) {
    case TrackFault::None:
      return {};
    case TrackFault::DeltaTooLarge:
      return "the log has a pause of 2^28 frames (over 51 days) or more before an event, "
             "which a MIDI delta time cannot hold";
    case TrackFault::TrackTooLong:
      return "the log gives more than 2 GiB of MIDI events, more than one track can hold";
  }
  return {};
}

}  // namespace velmora::midi
