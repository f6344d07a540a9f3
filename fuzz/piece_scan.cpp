/*
 * Turns fuzzer bytes into a chip log, converts it whole and in pieces, and aborts at the first
 * difference between the results. The leading bytes choose the options and the split, and
 * ChipLogOf spends the rest two at a time on chip writes. Scan runs one conversion either way and
 * copies out its results, which Same then compares. The frame digests and the voices of the same
 * log are checked in the same manner, split against unsplit.
 */
#include "fuzz/piece_scan.h"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <optional>
#include <span>
#include <string>

#include "convert/analysis/dac_sample_follower.h"
#include "convert/analysis/fm_voices.h"
#include "convert/analysis/loop_finder.h"
#include "convert/commands/gym_commands.h"
#include "convert/options.h"
#include "convert/scan/conversion.h"
#include "fuzz/kit_text.h"
#include "convert/scan/scan_in_pieces.h"
#include "fuzz/option_bits.h"

namespace velmora::fuzz {
namespace {

using convert::GymCommandWriter;

// What can be seen of a finished scan, the drums included.
struct Scanned {
  std::vector<std::uint8_t> Track;
  midi::Fault Fault;
  std::int64_t Frames = 0;
  std::int64_t Skipped = 0;
  std::int64_t Ignored = 0;
  // Catches a difference that has not reached the track, such as a register set after the last
  // note.
  convert::ScanState State;
  std::vector<convert::NoiseStrike> Strikes;
  // Stays empty unless the options take drums from DAC samples, so it compares equal in every
  // other mode.
  std::string Drums;
};

// One scan, or in pieces as `split` says.
Scanned Scan(const std::vector<std::uint8_t>& log, const convert::Options& options,
             const std::optional<convert::ScanSplit>& split) {
  convert::Conversion conversion(options);
  convert::DacSampleFollower follower;
  const bool followDac = options.Drums == convert::DrumSource::Samples;
  // The follower has to be attached before the scan, since it learns the drums from the writes as
  // they are scanned.
  if (followDac) conversion.FollowDacSamples(follower);
  // Only the report is kept from a split scan: the number of pieces, and how many were scanned
  // again, may vary without changing the result.
  const convert::ScanReport report =
      split ? convert::ScanGymLogInPieces(conversion, log, *split).Report : conversion.ScanGymLog(log);
  Scanned scanned;
  scanned.Frames = conversion.Frames();
  scanned.Skipped = report.SkippedBytes;
  scanned.Ignored = report.IgnoredTrailingBytes;
  scanned.State = conversion.State();
  scanned.Strikes.assign(conversion.NoiseStrikes().begin(), conversion.NoiseStrikes().end());
  if (followDac) scanned.Drums = KitText(follower.Finish(conversion.Frames(), 1));
  convert::FinishedTrack finished = conversion.Finish();
  scanned.Track.assign(finished.Track.Bytes().begin(), finished.Track.Bytes().end());
  scanned.Fault = finished.Fault;
  return scanned;
}

bool Same(const Scanned& a, const Scanned& b) {
  auto sameStrikes = [](const std::vector<convert::NoiseStrike>& x, const std::vector<convert::NoiseStrike>& y) {
    // The four-iterator form also fails when one list is longer than the other.
    return std::equal(x.begin(), x.end(), y.begin(), y.end(), [](const auto& p, const auto& q) {
      return p.Rate == q.Rate && p.White == q.White;
    });
  };
  // The end states are held to SameFuture, the test by which pieces are joined, not to plain
  // equality.
  return a.Track == b.Track && a.Fault == b.Fault && a.Frames == b.Frames && a.Skipped == b.Skipped &&
         a.Ignored == b.Ignored && SameFuture(a.State, b.State) && sameStrikes(a.Strikes, b.Strikes) &&
         a.Drums == b.Drums;
}

}  // namespace

std::vector<std::uint8_t> ChipLogOf(const std::uint8_t* data, std::size_t size) {
  std::vector<std::uint8_t> log;
  GymCommandWriter out(log);
  std::uint8_t level = 0x80;
  std::array<int, 6> frequencies{};
  // Each pair is a kind and a value; an odd last byte is dropped.
  for (std::size_t i = 0; i + 1 < size; i += 2) {
    const std::uint8_t kind = data[i], value = data[i + 1];
    const bool port = (kind & 0x80) != 0;
    // As 3 and 16 share no factor, every action reaches all three channels: kinds 0x04, 0x14 and
    // 0x24 are all case 4, on channels 1, 2 and 0.
    const auto channel = static_cast<std::uint8_t>(kind % 3);
    switch (kind % 16) {
      case 0:
        out.Frames(1 + value % 4);
        break;
      case 1:
        // A pause: long enough, at times, that a piece starts inside it.
        out.Frames(value % 8 == 0 ? 600u + value : 1u);
        break;
      // Bit 3 of the value written comes from the kind: clear for case 2, set for case 15.
      case 2:
      case 15:
        // A key on or off, now and then struck with no slot on (an unused channel code too).
        out.Fm(false, convert::kKeyOnOff, static_cast<std::uint8_t>((value & 0xF7) | (kind & 8)));
        break;
      case 3: {
        // Mostly a vibrato's small steps, now and then a new note.
        int& frequency = frequencies[(port ? 3 : 0) + channel];
        // Value 0x1F starts a note at 31 << 6 = 1984, while 0x21 steps up by 33 % 5 - 2 = 1. The
        // mask below wraps a step under zero, so -2 becomes 0x3FFE.
        frequency = (value & 0xE0) == 0 ? value << 6 : frequency + (value % 5) - 2;
        frequency &= 0x3FFF;
        // High byte first: the YM2612 holds it back until the low byte is written.
        out.Fm(port, static_cast<std::uint8_t>(convert::kFrequencyHigh + channel), static_cast<std::uint8_t>(frequency >> 8));
        out.Fm(port, static_cast<std::uint8_t>(convert::kFrequencyLow + channel), static_cast<std::uint8_t>(frequency));
        break;
      }
      case 4:
        out.Fm(port, static_cast<std::uint8_t>(convert::kTotalLevelFirst + 4 * (value % 4) + channel), value & 0x7F);
        break;
      case 5:
        out.Fm(port, static_cast<std::uint8_t>(convert::kAlgorithm + channel), value);
        break;
      case 6:
        out.Fm(port, static_cast<std::uint8_t>(convert::kStereo + channel), (value & 0xC0) == 0 ? value | 0x40 : value);
        break;
      case 7:
        out.Fm(false, convert::kDacEnable, value & convert::kDacOn);
        break;
      case 8:
      case 9:
      case 10: {
        // A run of samples, from a few levels to a few hundred: plays, holds and heads heard again.
        const int count = 1 + value % 32 * (kind % 64 == 8 ? 16 : 1);
        for (int w = 0; w < count; ++w) {
          // An even value holds the level left by the previous run. An odd one moves it: from 128,
          // value 3 gives 165, 205, 248, then 38 after wrapping.
          level = (value & 1) != 0 ? static_cast<std::uint8_t>(level + 37 + w * value) : level;
          out.Fm(false, convert::kDacSample, level);
        }
        break;
      }
      case 11:
        out.ToneLatch(static_cast<std::uint8_t>(0x80 | (kind & 0x60) | (value & 0x0F)), value >> 2);
        break;
      case 12:
        out.Psg(static_cast<std::uint8_t>(0xE0 | (value & 7)));
        break;
      case 13:
        out.Psg(static_cast<std::uint8_t>(0x90 | (kind & 0x60) | (value & 0x0F)));
        break;
      default:
        if ((value & 1) != 0) {
          out.Fm(port, value, kind);  // any register
        } else {
          // A lone 2, for instance, is a port 1 command that takes the next two bytes as its
          // operands, so later commands are read out of step.
          log.push_back(value);  // any byte, a command or not
        }
        break;
    }
  }
  return log;
}

void CheckPiecesAgainstOneScan(const std::uint8_t* data, std::size_t size) {
  if (size < 5) return;
  // Bytes 2 and 3 shape the split, so the third option byte is byte 4 and the log starts at byte
  // 5.
  const convert::Options options = OptionsOfBits(data[0] | data[1] << 8 | data[4] << 16);
  convert::ScanSplit split;
  split.Threads = 2 + data[2] % 4;
  // Pieces of 64 to 1056 bytes with a lead-in of 16 to 2048: a byte of 101 gives 64 + 32 * 5 = 224
  // and 16 << 3 = 128.
  split.SmallestPiece = 64 + 32 * (data[3] % 32);
  split.LeadIn = std::size_t{16} << (data[3] / 32);
  if ((data[2] & 0x10) != 0) {
    // Each piece's scan cut into calls, as a large log's is.
    split.ScannedStep = 1 + data[2] / 32 * 37;
    // Does nothing and captures nothing, so it can be called from several threads at once.
    split.Scanned = [](std::span<const std::uint8_t>) {};
  }
  const std::vector<std::uint8_t> log = ChipLogOf(data + 5, size - 5);
  if (!Same(Scan(log, options, std::nullopt), Scan(log, options, split))) std::abort();
  // The loop's digests in parts side by side against one part.
  const convert::FrameDigests one = convert::DigestFrames(log, log.size() + 1);
  const convert::FrameDigests parts = convert::DigestFrames(log, split.SmallestPiece, split.Threads);
  if (parts.Offsets != one.Offsets || parts.Written != one.Written || parts.Sound.size() != one.Sound.size()) {
    std::abort();
  }
  // The voices read in pieces side by side against one read.
  convert::VoiceSplit voiceSplit;
  voiceSplit.Pieces = split.Threads;
  voiceSplit.Threads = split.Threads;
  voiceSplit.SmallestPiece = split.SmallestPiece;
  if (convert::FindVoicesSideBySide(log, voiceSplit) != convert::FindVoices(log)) std::abort();
}

}  // namespace velmora::fuzz
