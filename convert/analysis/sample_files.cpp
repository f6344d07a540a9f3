/*
 * Builds a whole WAV file in memory, its 44 header bytes laid down field by field before the
 * samples, and makes the name it goes under.
 */
#include "convert/analysis/sample_files.h"

#include <cmath>
#include <cstdio>
#include <limits>

namespace velmora::convert {
namespace {

// Low byte first, as RIFF wants, whatever the processor's own byte order.
void Append32(std::vector<std::uint8_t>& out, std::uint32_t value) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
}
void Append16(std::vector<std::uint8_t>& out, std::uint16_t value) {
  out.push_back(static_cast<std::uint8_t>(value));
  out.push_back(static_cast<std::uint8_t>(value >> 8));
}
// The tag needs at least four characters; its terminating zero is not copied.
void AppendTag(std::vector<std::uint8_t>& out, const char* tag) { out.insert(out.end(), tag, tag + 4); }

}  // namespace

std::vector<std::uint8_t> EncodeWav(std::span<const std::uint8_t> bytes, double rateHz) {
  const auto rate = static_cast<std::uint32_t>(std::lround(std::max(rateHz, 1.0)));
  // Longer input is cut, so that the RIFF size below, with header and padding added, still fits 32
  // bits.
  const auto size = static_cast<std::uint32_t>(std::min<std::size_t>(bytes.size(), std::numeric_limits<std::uint32_t>::max() - 64));
  std::vector<std::uint8_t> out;
  out.reserve(44 + size + 1);
  AppendTag(out, "RIFF");
  // Counts all that follows this field, padding included: 5 samples give 36 + 5 + 1 = 42.
  Append32(out, 36 + size + (size & 1));
  AppendTag(out, "WAVE");
  AppendTag(out, "fmt ");
  Append32(out, 16);
  Append16(out, 1);  // PCM
  Append16(out, 1);  // mono
  Append32(out, rate);
  Append32(out, rate);  // bytes per second
  Append16(out, 1);     // block size
  Append16(out, 8);     // bits per sample
  AppendTag(out, "data");
  // The padding byte is left out here.
  Append32(out, size);
  out.insert(out.end(), bytes.begin(), bytes.begin() + size);
  if (size & 1) out.push_back(0);  // chunks are padded to an even size
  return out;
}

std::string SampleFileName(const std::string& song, int key, std::size_t index) {
  char suffix[32];
  // Key 38 and index 3 give "-38-03.wav".
  std::snprintf(suffix, sizeof suffix, "-%d-%02zu.wav", key, index);
  return song + suffix;
}

}  // namespace velmora::convert
