#include "bench/realistic_log.h"

#include "tools/gym_log_writer.h"

namespace velmora::bench {
namespace {

// The log with a small deterministic generator, so every run measures the same log.
class Writer : public GymLogWriter {
 public:
  int Next(int range) {
    state_ = state_ * 6364136223846793005ULL + 1442695040888963407ULL;
    return static_cast<int>((state_ >> 33) % static_cast<std::uint64_t>(range));
  }

 private:
  std::uint64_t state_ = 0x5EED;
};

void FmTraffic(Writer& w) {
  const int channel = w.Next(6);
  const int port = channel / 3;
  const int local = channel % 3;
  const int fNumber = 600 + w.Next(700);
  w.Fm(port, 0xA4 + local, (w.Next(6) << 3) | (fNumber >> 8));
  w.Fm(port, 0xA0 + local, fNumber & 0xFF);
  w.Fm(port, 0x4C + local, w.Next(128));
  w.Fm(0, 0x28, (w.Next(2) != 0 ? 0xF0 : 0x00) | (port * 4 + local));
  if (w.Next(8) == 0) w.Fm(port, 0xB0 + local, w.Next(8));
  if (w.Next(8) == 0) w.Fm(port, 0xB4 + local, 0x40 << w.Next(3));
}

void PsgTraffic(Writer& w) {
  const int channel = w.Next(3);
  const int period = w.Next(1024);
  w.Psg(0x80 | (channel << 5) | (period & 0x0F));
  w.Psg(period >> 4);
  w.Psg(0x90 | (channel << 5) | w.Next(16));
  if (w.Next(16) == 0) w.Psg(0xE0 | w.Next(8));
}

void DacTraffic(Writer& w, int samples) {
  if (w.Next(64) == 0) {
    w.Fm(0, 0x2B, 0x80);
    w.Fm(1, 0xB6, 0xC0);
  }
  for (int i = 0; i < samples; ++i) w.Fm(0, 0x2A, w.Next(256));
}

}  // namespace

std::vector<std::uint8_t> MakeLog(Traffic traffic, std::size_t bytes) {
  Writer w;
  w.Reserve(bytes + 256);
  while (w.size() < bytes) {
    switch (traffic) {
      case Traffic::Mixed:
        // About 7 kHz of DAC samples, as a game playing drums or voice writes them.
        DacTraffic(w, 60 + w.Next(120));
        for (int i = w.Next(5); i > 0; --i) FmTraffic(w);
        for (int i = w.Next(3); i > 0; --i) PsgTraffic(w);
        w.Frame();
        break;
      case Traffic::FmNotes:
        FmTraffic(w);
        if (w.Next(4) == 0) w.Frame();
        break;
      case Traffic::Psg:
        PsgTraffic(w);
        if (w.Next(4) == 0) w.Frame();
        break;
      case Traffic::Dac:
        DacTraffic(w, 30);
        w.Frame();
        break;
      case Traffic::FramesOnly:
        w.Frame();
        break;
    }
  }
  return w.Take();
}

}  // namespace velmora::bench
