/*
 * Turns an FM voice into the bytes of a TFI file and builds the name to save it under; both
 * functions work from their arguments alone and write nothing to disk.
 */
#include "convert/analysis/instrument_files.h"

namespace velmora::convert {
namespace {

// The chip's detune: 0 to 3 up, 4 to 7 down by 0 to 3; TFI's: 3 more than the steps up.
constexpr std::array<std::uint8_t, 8> kTfiDetune{3, 4, 5, 6, 3, 2, 1, 0};

}  // namespace

std::array<std::uint8_t, kTfiBytes> EncodeTfi(const FmVoice& voice) {
  std::array<std::uint8_t, kTfiBytes> tfi{};
  tfi[0] = static_cast<std::uint8_t>(voice.Algorithm());
  tfi[1] = static_cast<std::uint8_t>(voice.Feedback());
  // Two header bytes and ten for each operator fill the 42 exactly with four operators; a fifth
  // would run past the array.
  std::size_t at = 2;
  for (const FmOperator& op : voice.Operators) {
    for (const std::uint8_t value : {
             // A DetuneMultiple of 0x71 gives multiple 1, then detune 7, down by 3, which the
             // table turns into 0.
             static_cast<std::uint8_t>(op.DetuneMultiple & 0x0F), kTfiDetune[(op.DetuneMultiple >> 4) & 7],
             static_cast<std::uint8_t>(op.TotalLevel & 0x7F), static_cast<std::uint8_t>(op.ScaleAttack >> 6),
             static_cast<std::uint8_t>(op.ScaleAttack & 0x1F), static_cast<std::uint8_t>(op.AmDecay & 0x1F),
             static_cast<std::uint8_t>(op.SustainRate & 0x1F), static_cast<std::uint8_t>(op.SustainRelease & 0x0F),
             static_cast<std::uint8_t>(op.SustainRelease >> 4), static_cast<std::uint8_t>(op.SsgEg & 0x0F)}) {
      tfi[at++] = value;
    }
  }
  return tfi;
}

std::string InstrumentFileName(const std::string& song, int channel, std::string_view program, std::size_t index) {
  const std::string number = std::to_string(index);
  // No character a file system refuses, or a shell reads as its own.
  std::string name(program);
  for (char& c : name) {
    // The cast keeps bytes from 0x80 up, as in UTF-8 names, from counting as negative and being
    // replaced where char is signed.
    if (std::string_view("/\\:*?\"<>|").find(c) != std::string_view::npos || static_cast<unsigned char>(c) < 0x20) c = '_';
  }
  // Index 7 becomes "07", while 123 stays whole.
  return song + " - FM " + std::to_string(channel + 1) + " - " + name + " - " + (number.size() < 2 ? "0" + number : number) +
         ".tfi";
}

}  // namespace velmora::convert
