#include "tools/demo_song.h"

#include <array>

#include "tools/gym_log_writer.h"

namespace velmora {
namespace {

// F-number and block of FM channel `channel` (0-2) on port 0.
void FmPitch(GymLogWriter& log, int channel, int block, int fNumber) {
  log.Fm(0, 0xA4 + channel, (block << 3) | (fNumber >> 8));
  log.Fm(0, 0xA0 + channel, fNumber & 0xFF);
}

// A tone latch and its data byte for PSG tone channel `channel`.
void PsgTone(GymLogWriter& log, int channel, int period) {
  log.Psg(0x80 | (channel << 5) | (period & 0x0F));
  log.Psg((period >> 4) & 0x3F);
}

// F-numbers of a C major scale in one block.
constexpr std::array<int, 8> kScale = {644, 723, 811, 859, 965, 1083, 1215, 1288};
// PSG periods of a falling bass line.
constexpr std::array<int, 4> kBass = {427, 508, 570, 640};

}  // namespace

std::vector<std::uint8_t> MakeDemoSong() {
  GymLogWriter log;
  log.Fm(0, 0xB0, 0x32);  // algorithm 2
  log.Fm(0, 0xB4, 0xC0);  // both speakers
  log.Fm(0, 0x4C, 0x10);  // carrier level
  log.Fm(1, 0xB6, 0x80);  // FM channel 6 on the left
  log.Psg(0xE5);          // white noise
  log.Psg(0x90);          // tone 0 full volume
  for (int bar = 0; bar < 4; ++bar) {
    PsgTone(log, 0, kBass[static_cast<std::size_t>(bar)]);
    for (std::size_t step = 0; step < kScale.size(); ++step) {
      const int note = kScale[(step + static_cast<std::size_t>(bar) * 2) % kScale.size()];
      FmPitch(log, 0, 4, note);
      log.Fm(0, 0x28, 0xF0);
      log.Frame(6);
      FmPitch(log, 0, 4, note + note / 16);  // a slide up by a semitone while the key is held
      log.Frame(6);
      log.Fm(0, 0x28, 0x00);
      if (step % 4 == 0) {
        log.Fm(0, 0x2B, 0x80);
        log.Fm(1, 0xB6, 0xC0);  // a DAC drum hit on the sixth channel
        log.Fm(0, 0x2B, 0x00);
      }
      log.Psg(step % 2 == 0 ? 0xF2 : 0xFA);
      log.Frame(3);
    }
  }
  PsgTone(log, 0, 0);
  log.Frame(30);
  return log.Take();
}

}  // namespace velmora
