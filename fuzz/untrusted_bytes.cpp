#include "fuzz/untrusted_bytes.h"

#include <cstdlib>
#include <span>

#include "convert/analysis/dac_sample_follower.h"
#include "convert/convert.h"
#include "convert/formats/load_input.h"
#include "convert/scan/conversion.h"
#include "fuzz/option_bits.h"

namespace velmora::fuzz {
namespace {

std::uint32_t Read32(std::span<const std::uint8_t> bytes, std::size_t at) {
  return static_cast<std::uint32_t>(bytes[at]) << 24 | static_cast<std::uint32_t>(bytes[at + 1]) << 16 |
         static_cast<std::uint32_t>(bytes[at + 2]) << 8 | bytes[at + 3];
}

// Whether `file` is a whole Standard MIDI File: its header, then as many
// tracks as it says, each closed by its end of track, and nothing after.
bool IsWholeMidiFile(std::span<const std::uint8_t> file) {
  if (file.size() < 14 || Read32(file, 0) != 0x4D546864 || Read32(file, 4) != 6) return false;
  const unsigned format = file[8] << 8 | file[9];
  const std::size_t tracks = static_cast<std::size_t>(file[10] << 8 | file[11]);
  if (format > 1 || tracks == 0 || (format == 0 && tracks != 1)) return false;
  std::size_t at = 14;
  for (std::size_t t = 0; t < tracks; ++t) {
    if (file.size() - at < 8 || Read32(file, at) != 0x4D54726B) return false;
    const std::size_t length = Read32(file, at + 4);
    at += 8;
    if (length < 4 || file.size() - at < length) return false;
    at += length;
    if (file[at - 3] != 0xFF || file[at - 2] != 0x2F || file[at - 1] != 0x00) return false;
  }
  return at == file.size();
}

}  // namespace

void ConvertUntrustedBytes(const std::uint8_t* data, std::size_t size, convert::VoiceSounds* sounds) {
  if (size < kOptionBytes) return;
  std::uint32_t bits = 0;
  for (int i = 0; i < kOptionBytes; ++i) bits |= std::uint32_t{data[i]} << (8 * i);
  const convert::Resolved resolved = ResolvedOfBits(bits);
  const std::span<const std::uint8_t> content(data + kOptionBytes, size - kOptionBytes);

  // The scan itself must account for every byte: only a cut command at the end is left over.
  const convert::LoadedLog loaded = convert::DecodeInput(std::vector<std::uint8_t>(content.begin(), content.end()), "input");
  if (loaded.Failure) {
    if (loaded.Failure->Message.empty()) std::abort();  // a failure must say why
  } else {
    convert::Conversion conversion(resolved.Options);
    const std::span<const std::uint8_t> commands(loaded.Commands.data(), loaded.Commands.size());
    const convert::ScanReport report = conversion.ScanGymLog(commands);
    if (report.IgnoredTrailingBytes < 0 || report.IgnoredTrailingBytes > 3 ||
        static_cast<std::size_t>(report.IgnoredTrailingBytes) > commands.size()) {
      std::abort();
    }
  }

  // The whole conversion as the program makes it, every pass after the scan included.
  const convert::Request request =
      convert::RequestFor(resolved, content, "input", convert::OutputToMemory{}, {.Threads = 1, .Sounds = sounds});
  const convert::Outcome outcome = convert::Convert(request);
  if (outcome.Failure) {
    // Only what the bytes themselves can cause, and said why.
    const convert::ErrorKind kind = outcome.Failure->Kind;
    if (outcome.Failure->Message.empty() ||
        (kind != convert::ErrorKind::NotALog && kind != convert::ErrorKind::Damaged &&
         kind != convert::ErrorKind::TooLong && kind != convert::ErrorKind::OutOfMemory)) {
      std::abort();
    }
    // A log that reads can only be too long for a file, or too large for the memory.
    if (!loaded.Failure && kind != convert::ErrorKind::TooLong && kind != convert::ErrorKind::OutOfMemory) std::abort();
    return;
  }
  if (loaded.Failure || !IsWholeMidiFile(outcome.File)) std::abort();
  if (outcome.Drums && outcome.Drums->Samples > convert::DacSampleFollower::kKitLimit) std::abort();
}

}  // namespace velmora::fuzz
