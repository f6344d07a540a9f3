#include "tools/demo_song.h"

#include <array>

namespace velmora {
namespace {

class LogWriter {
 public:
  void Fm(int port, int reg, int data) {
    bytes_.push_back(port == 0 ? 0x01 : 0x02);
    bytes_.push_back(static_cast<std::uint8_t>(reg));
    bytes_.push_back(static_cast<std::uint8_t>(data));
  }
  void Psg(int data) {
    bytes_.push_back(0x03);
    bytes_.push_back(static_cast<std::uint8_t>(data));
  }
  void Frames(int count) { bytes_.insert(bytes_.end(), static_cast<std::size_t>(count), 0x00); }
  // F-number and block of FM channel `channel` (0-2) on port 0.
  void FmPitch(int channel, int block, int fNumber) {
    Fm(0, 0xA4 + channel, (block << 3) | (fNumber >> 8));
    Fm(0, 0xA0 + channel, fNumber & 0xFF);
  }
  // A tone latch and its data byte for PSG tone channel `channel`.
  void PsgTone(int channel, int period) {
    Psg(0x80 | (channel << 5) | (period & 0x0F));
    Psg((period >> 4) & 0x3F);
  }
  std::vector<std::uint8_t> Take() { return std::move(bytes_); }

 private:
  std::vector<std::uint8_t> bytes_;
};

// F-numbers of a C major scale in one block.
constexpr std::array<int, 8> kScale = {644, 723, 811, 859, 965, 1083, 1215, 1288};
// PSG periods of a falling bass line.
constexpr std::array<int, 4> kBass = {427, 508, 570, 640};

}  // namespace

std::vector<std::uint8_t> MakeDemoSong() {
  LogWriter log;
  log.Fm(0, 0xB0, 0x32);  // algorithm 2
  log.Fm(0, 0xB4, 0xC0);  // both speakers
  log.Fm(0, 0x4C, 0x10);  // carrier level
  log.Fm(1, 0xB6, 0x80);  // FM channel 6 on the left
  log.Psg(0xE5);          // white noise
  log.Psg(0x90);          // tone 0 full volume
  for (int bar = 0; bar < 4; ++bar) {
    log.PsgTone(0, kBass[static_cast<std::size_t>(bar)]);
    for (std::size_t step = 0; step < kScale.size(); ++step) {
      const int note = kScale[(step + static_cast<std::size_t>(bar) * 2) % kScale.size()];
      log.FmPitch(0, 4, note);
      log.Fm(0, 0x28, 0xF0);
      log.Frames(6);
      log.FmPitch(0, 4, note + note / 16);  // a slide up by a semitone while the key is held
      log.Frames(6);
      log.Fm(0, 0x28, 0x00);
      if (step % 4 == 0) {
        log.Fm(0, 0x2B, 0x80);
        log.Fm(1, 0xB6, 0xC0);  // a DAC drum hit on the sixth channel
        log.Fm(0, 0x2B, 0x00);
      }
      log.Psg(step % 2 == 0 ? 0xF2 : 0xFA);
      log.Frames(3);
    }
  }
  log.PsgTone(0, 0);
  log.Frames(30);
  return log.Take();
}

}  // namespace velmora
