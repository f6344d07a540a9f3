#include <array>
#include <bit>
#include <cstring>

#include "convert/conversion.h"
#include "convert/fm_write_runs.h"

namespace velmora::convert {

// The YM2612 registers that some handler reads with these options; a write
// to any other (the DAC sample register 0x2A, above all, and the total
// levels unless they become volumes) changes nothing and is passed over
// without a call.
FmRegisterSet Conversion::HandledFmRegisters(const Options& options) {
  FmRegisterSet handled{};
  auto take = [&](int first, int last) {
    for (int r = first; r <= last; ++r) handled[static_cast<std::size_t>(r)] = true;
  };
  handled[0x28] = handled[0x2B] = true;
  if (options.VolumeLevels || options.Dynamics) take(0x40, 0x4E);
  take(0xA0, 0xA2);
  take(0xA4, 0xA6);
  if (options.PatchChanges || options.Dynamics) take(0xB0, 0xB2);
  if (options.Stereo != StereoSound::Off) take(0xB4, 0xB6);
  return handled;
}

// The registers the scan stops at while a DAC sample follower listens: the
// handlers' own, the DAC sample and the DAC enable.
FmRegisterSet Conversion::FollowedFmRegisters(const Options& options) {
  FmRegisterSet followed = HandledFmRegisters(options);
  followed[0x2A] = followed[0x2B] = true;
  return followed;
}

namespace {

// Frames beyond what a delta time can carry are not counted further; an
// event after such a pause makes the track fail instead of overflowing.
constexpr std::int32_t kFrameLimit = midi::kMaxDelta + 1;

// Counts the frame bytes from `position` on, eight at a time where it can,
// and returns the position of the first byte that is not one.
std::int64_t SkipFrames(const std::uint8_t* bytes, std::int64_t position, std::int64_t count, std::int32_t& delta) {
  const std::int64_t start = position;
  while (position + 8 <= count) {
    std::uint64_t word;
    std::memcpy(&word, bytes + position, 8);
    if (word != 0) break;
    position += 8;
  }
  while (position < count && bytes[position] == 0x00) ++position;
  const std::int64_t frames = position - start;
  delta = frames >= kFrameLimit - delta ? kFrameLimit : delta + static_cast<std::int32_t>(frames);
  return position;
}

// Passes over consecutive complete YM2612 writes that neither a handler nor
// the DAC sample follower reads.
std::int64_t SkipUnfollowedFmWrites(const std::uint8_t* bytes, std::int64_t position, std::int64_t last,
                                    const FmRegisterSet& followed) {
  while (position + 2 <= last && (bytes[position] == 0x01 || bytes[position] == 0x02) &&
         !followed[bytes[position + 1]]) {
    position += 3;
  }
  return position;
}

}  // namespace

ScanReport Conversion::ScanGymLog(std::span<const std::uint8_t> commands) {
  return dacSamples_ != nullptr ? ScanCommands<true, true>(commands) : ScanCommands<false, true>(commands);
}

ScanReport Conversion::ListenGymLog(std::span<const std::uint8_t> commands) {
  return dacSamples_ != nullptr ? ScanCommands<true, false>(commands) : ScanCommands<false, false>(commands);
}

template <bool kFollowDac, bool kHandle>
ScanReport Conversion::ScanCommands(std::span<const std::uint8_t> commands) {
  ScanReport report;
  std::int64_t frame = frames_;
  std::int32_t delta = pendingFrames_;
  const std::uint8_t* bytes = commands.data();
  const std::int64_t count = static_cast<std::int64_t>(commands.size());
  const std::int64_t last = count - 1;
  std::int64_t position = 0;
  while (position <= last) {
    const std::uint8_t command = bytes[position];
    if (command == 0x00) {
      const std::int64_t start = position;
      position = SkipFrames(bytes, position, count, delta);
      frame += position - start;
      continue;
    }
    if (command == 0x01 || command == 0x02) {
      if (position + 2 > last) break;
      const std::uint8_t reg = bytes[position + 1];
      if constexpr (kFollowDac) {
        if (command == 0x01 && reg == 0x2A) {
          // A run of DAC samples, all to the follower.
          position = dacSamples_->FollowWrites(frame, bytes + position, bytes + count, followedFm_) - bytes;
          continue;
        }
        if (command == 0x01 && reg == 0x2B) {
          // Some drivers write the DAC enable over and over: of a run of
          // them, only the last one counts, to the follower as to the scan.
          std::uint8_t value = bytes[position + 2];
          position += 3;
          while (position + 2 <= last && bytes[position] == 0x01 && bytes[position + 1] == 0x2B) {
            value = bytes[position + 2];
            position += 3;
          }
          dacSamples_->Enable(frame, (value & 0x80) != 0);
          dacEnabled_ = (value & 0x80) != 0;
          if constexpr (!kHandle) {
            if (noted_ != nullptr) noted_->NoteDacEnable(dacEnabled_, bytes + position - 3 - logStart_);
          }
          continue;
        }
      }
      if (!kFollowDac && (reg == 0x2B || !handledFm_[reg])) {
        std::int64_t frames = 0;
        position = SkipUnhandledFmWrites(bytes, position, last, handledFm_, dacEnabled_, frames);
        frame += frames;
        delta = frames >= kFrameLimit - delta ? kFrameLimit : delta + static_cast<std::int32_t>(frames);
        continue;
      }
      if (!handledFm_[reg]) {
        // The follower needs every DAC write, so the skip stops at them.
        position = SkipUnfollowedFmWrites(bytes, position + 3, last, followedFm_);
        continue;
      }
      const std::uint8_t offset = command == 0x01 ? 0 : 3;
      if constexpr (!kHandle) {
        if (reg == 0x2B) dacEnabled_ = (bytes[position + 2] & 0x80) != 0;
        if (noted_ != nullptr) noted_->NoteFm(command == 0x02, reg, bytes[position + 2], bytes + position - logStart_);
      } else if (reg >= 0xA4 && reg <= 0xA6) {
        // Half of all frequency writes only latch the high bits for the next.
        LatchFrequencyHigh(static_cast<std::size_t>(reg - 0xA4 + offset), bytes[position + 2]);
      } else {
        delta = HandleFmWrite(delta, offset, reg, bytes[position + 2]);
      }
      position += 3;
    } else if (command == 0x03) {
      if (position + 1 > last) break;
      const std::uint8_t data = bytes[position + 1];
      if (IsToneLatch(data)) {
        // The latch takes the PSG command after it, whatever that command is.
        if (position + 3 > last) break;
        if constexpr (kHandle) {
          delta = HandlePsgWrite(delta, data, bytes[position + 3]);
        } else if (noted_ != nullptr) {
          noted_->NotePsg(data, bytes[position + 3], bytes + position - logStart_);
        }
        position += 4;
      } else {
        if constexpr (kHandle) {
          delta = HandlePsgWrite(delta, data, 0);
        } else if (noted_ != nullptr) {
          noted_->NotePsg(data, 0, bytes + position - logStart_);
        }
        position += 2;
      }
    } else {
      ++position;  // no command: skipped, adding no time
      ++report.SkippedBytes;
    }
  }
  if (position < count) report.IgnoredTrailingBytes = count - position;
  pendingFrames_ = delta;
  frames_ = frame;
  return report;
}

}  // namespace velmora::convert
