#include "convert/chips/registers.h"
#include "convert/commands/gym_commands.h"
#include "convert/commands/write_runs.h"
#include "convert/scan/conversion.h"

namespace velmora::convert {

// The YM2612 registers that some handler reads with these options; a write
// to any other (the DAC sample register 0x2A, above all, and the total
// levels unless they become volumes) changes nothing and is passed over
// without a call.
FmRegisterSet Conversion::HandledFmRegisters(const Options& options) {
  FmRegisterSet handled{};
  TakeRegisters(handled, {ym2612::kKeyOnOff, ym2612::kDacEnable, ym2612::kFrequencyLow, ym2612::kFrequencyHigh});
  const bool levels = options.VolumeLevels || options.Dynamics || options.FmAudibleNotes;
  if (levels) TakeRegisters(handled, kTotalLevelFirst, kTotalLevelLast);
  if (options.PatchChanges || options.Dynamics || options.FmAudibleNotes) TakeRegisters(handled, {ym2612::kAlgorithmFeedback});
  if (options.Stereo != StereoSound::Off) TakeRegisters(handled, {ym2612::kStereoModulation});
  return handled;
}

// The registers the scan stops at while a DAC sample follower listens: the
// handlers' own, the DAC sample and the DAC enable.
FmRegisterSet Conversion::FollowedFmRegisters(const Options& options) {
  FmRegisterSet followed = HandledFmRegisters(options);
  TakeRegisters(followed, {ym2612::kDacSample, ym2612::kDacEnable});
  return followed;
}

// The scan's hands on the command stream: with the DAC followed or not, to
// make events or only to listen.
template <bool kFollowDac, bool kHandle>
struct Conversion::ScanSink {
  Conversion& Made;
  std::int64_t Frame;
  const std::uint8_t* Start;  // of the commands read

  // Inlined into the reader's loop, as the loop was one function before it had sinks.
  [[gnu::always_inline]] std::int64_t Frames(const std::uint8_t* bytes, std::int64_t position, std::int64_t count) {
    std::int64_t frames = 0;
    position = SkipFrameEnds(bytes, position, count, frames);
    Frame += frames;
    Made.events_.Track.Wait(frames);
    return position;
  }

  [[gnu::always_inline]] std::int64_t Fm(const std::uint8_t* bytes, std::int64_t position, std::int64_t last) {
    const std::uint8_t command = bytes[position];
    const std::uint8_t reg = bytes[position + 1];
    if constexpr (kFollowDac) {
      if (command == kFmPort0 && reg == kDacSample) {
        // A run of DAC samples, all to the follower.
        return Made.dacSamples_->FollowWrites(Frame, bytes + position, bytes + last + 1, Made.followedFm_) - bytes;
      }
      if (command == kFmPort0 && reg == kDacEnable) {
        // Some drivers write the DAC enable over and over: of a run of
        // them, only the last one counts, to the follower as to the scan.
        std::uint8_t value = bytes[position + 2];
        position += 3;
        while (position + 2 <= last && bytes[position] == kFmPort0 && bytes[position + 1] == kDacEnable) {
          value = bytes[position + 2];
          position += 3;
        }
        Made.dacSamples_->Enable(Frame, (value & kDacOn) != 0);
        Made.fm_.DacEnabled() = (value & kDacOn) != 0;
        if constexpr (!kHandle) {
          if (Made.noted_ != nullptr) Made.noted_->NoteDacEnable(Made.fm_.DacEnabled(), bytes + position - 3 - Made.logStart_);
        }
        return position;
      }
    }
    if (!kFollowDac && (reg == kDacEnable || !Made.handledFm_[reg])) {
      std::int64_t frames = 0;
      position = SkipUnhandledFmWrites(bytes, position, last, Made.handledFm_, Made.fm_.DacEnabled(), frames);
      Frame += frames;
      Made.events_.Track.Wait(frames);
      return position;
    }
    if (!Made.handledFm_[reg]) {
      // The follower needs every DAC write, so the skip stops at them.
      return SkipFmWritesOutside(bytes, position + 3, last, Made.followedFm_);
    }
    const std::uint8_t offset = command == kFmPort0 ? 0 : 3;
    if constexpr (!kHandle) {
      if (reg == kDacEnable) Made.fm_.DacEnabled() = (bytes[position + 2] & kDacOn) != 0;
      if (Made.noted_ != nullptr) {
        Made.noted_->NoteFm(command == kFmPort1, reg, bytes[position + 2], bytes + position - Made.logStart_);
      }
    } else if (reg >= kFrequencyHigh && reg <= kFrequencyHigh + 2) {
      // Half of all frequency writes only latch the high bits for the next.
      Made.fm_.LatchFrequencyHigh(bytes[position + 2]);
    } else {
      Made.fm_.Write(Made.events_, offset, reg, bytes[position + 2]);
    }
    return position + 3;
  }

  [[gnu::always_inline]] void Psg(std::uint8_t data, std::uint8_t toneData, std::int64_t position) {
    if constexpr (kHandle) {
      Made.events_.Levels.Frame = Frame;
      Made.psg_.Write(Made.events_, data, toneData);
    } else if (Made.noted_ != nullptr) {
      Made.noted_->NotePsg(data, toneData, Start + position - Made.logStart_);
    }
  }
};

ScanReport Conversion::ScanGymLog(std::span<const std::uint8_t> commands) {
  return dacSamples_ != nullptr ? ScanCommands<true, true>(commands) : ScanCommands<false, true>(commands);
}

ScanReport Conversion::ListenGymLog(std::span<const std::uint8_t> commands) {
  return dacSamples_ != nullptr ? ScanCommands<true, false>(commands) : ScanCommands<false, false>(commands);
}

template <bool kFollowDac, bool kHandle>
ScanReport Conversion::ScanCommands(std::span<const std::uint8_t> commands) {
  ScanSink<kFollowDac, kHandle> sink{*this, frames_, commands.data()};
  const GymRead read = ReadGymCommands(commands, sink);
  ScanReport report;
  report.SkippedBytes = read.SkippedBytes;
  report.IgnoredTrailingBytes = static_cast<std::int64_t>(commands.size()) - read.Position;
  frames_ = sink.Frame;
  return report;
}

}  // namespace velmora::convert
