/*
 * Builds register logs in the VGM format in memory, one sound to a log. Each builder starts a log,
 * silences the chips, writes the sound's registers, starts it and then waits, since time passes
 * only through wait commands. Finishing the log appends the end mark and fills in the header,
 * whose size and sample count are known only then. The pitch functions convert between hertz and
 * the FM chip's block and number, so a caller can learn the pitch really played after rounding.
 */
#include "convert/bank/chip_logs.h"

#include <algorithm>
#include <cmath>

namespace velmora::convert {
namespace {

constexpr std::uint8_t kPsgWrite = 0x50, kFmPort0 = 0x52, kFmPort1 = 0x53, kWait = 0x61, kEnd = 0x66;
constexpr std::size_t kHeader = 0x40;

// Commands are appended behind a zeroed header, and total_ sums the waits for the header's length
// field. Finish moves the bytes out, so it is the last call on a log.
class Log {
 public:
  Log() : bytes_(kHeader, 0) {}
  void Fm(std::uint8_t reg, std::uint8_t value, int port = 0) { Put({port == 0 ? kFmPort0 : kFmPort1, reg, value}); }
  void Psg(std::uint8_t value) { Put({kPsgWrite, value}); }
  void Wait(std::int64_t samples) {
    total_ += samples;
    // One wait command holds 16 bits, so a longer wait is split: 100000 samples become 65535 and
    // 34465. A wait of zero writes nothing.
    while (samples > 0) {
      const auto step = static_cast<std::uint16_t>(std::min<std::int64_t>(samples, 0xFFFF));
      Put({kWait, static_cast<std::uint8_t>(step & 0xFF), static_cast<std::uint8_t>(step >> 8)});
      samples -= step;
    }
  }
  void WaitSeconds(double seconds) { Wait(std::llround(seconds * kLogRate)); }
  std::vector<std::uint8_t> Finish() && {
    bytes_.push_back(kEnd);
    auto put32 = [&](std::size_t at, std::uint32_t value) {
      for (int i = 0; i < 4; ++i) bytes_[at + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(value >> (8 * i));
    };
    bytes_[0] = 'V';
    bytes_[1] = 'g';
    bytes_[2] = 'm';
    bytes_[3] = ' ';
    // Counted from this field's own position, and after the end mark is in, so the mark is
    // included.
    put32(0x04, static_cast<std::uint32_t>(bytes_.size() - 4));
    put32(0x08, 0x150);
    put32(0x0C, static_cast<std::uint32_t>(kPsgClock));
    put32(0x18, static_cast<std::uint32_t>(total_));
    put32(0x24, 60);
    bytes_[0x28] = 0x09;  // the PSG's noise taps and shift register width, as the Mega Drive's
    bytes_[0x2A] = 16;
    put32(0x2C, static_cast<std::uint32_t>(kFmClock));
    // An offset relative to the field itself: 0x0C here puts the first command at 0x40, right
    // behind the header.
    put32(0x34, static_cast<std::uint32_t>(kHeader - 0x34));
    return std::move(bytes_);
  }

 private:
  void Put(std::initializer_list<std::uint8_t> values) { bytes_.insert(bytes_.end(), values); }
  std::vector<std::uint8_t> bytes_;
  std::int64_t total_ = 0;
};

// Every PSG channel silent, and the FM chip's LFO, channel 3 mode and DAC off.
void Quiet(Log& log) {
  for (std::uint8_t channel = 0; channel < 4; ++channel) log.Psg(static_cast<std::uint8_t>(0x9F | (channel << 5)));
  log.Fm(0x22, 0x00);
  log.Fm(0x27, 0x00);
  log.Fm(0x2B, 0x00);
  for (std::uint8_t channel = 0; channel < 3; ++channel) log.Fm(0x28, channel);
  // The key register's channel codes skip 3: the second three channels are 4 to 6.
  for (std::uint8_t channel = 4; channel < 7; ++channel) log.Fm(0x28, channel);
}

void PsgPeriod(Log& log, int channel, int period) {
  period = std::clamp(period, 1, 1023);
  // The latch byte carries the channel and the low four bits, the next byte the high six: period
  // 254 on channel 0 gives 0x8E, 0x0F.
  log.Psg(static_cast<std::uint8_t>(0x80 | (channel << 5) | (period & 0x0F)));
  log.Psg(static_cast<std::uint8_t>((period >> 4) & 0x3F));
}

}  // namespace

double FmPitch::Hz() const { return Number * (kFmClock / 144.0) * std::ldexp(1.0, Block - 1) / 1048576.0; }

FmPitch FmPitchOf(double hz) {
  // Drivers keep the number within about 600 to 1300, an octave's span, and
  // the block the octave: the chip scales its rates by both.
  constexpr double kHighest = 1300;
  FmPitch pitch;
  // Takes the lowest block whose number fits: 440 Hz needs about 2165 at block 3 and 1083 at block
  // 4, so block 4 is taken. Block 7 is accepted untested, and the clamp below then bounds the
  // number to its 11 bits.
  for (pitch.Block = 0; pitch.Block < 7; ++pitch.Block) {
    if (hz * 1048576.0 / (kFmClock / 144.0) / std::ldexp(1.0, pitch.Block - 1) <= kHighest) break;
  }
  const double number = hz * 1048576.0 / (kFmClock / 144.0) / std::ldexp(1.0, pitch.Block - 1);
  pitch.Number = static_cast<int>(std::clamp(std::lround(number), 1L, 2047L));
  return pitch;
}

std::vector<std::uint8_t> FmVoiceLog(const FmVoice& voice, FmPitch pitch, double seconds) {
  Log log;
  Quiet(log);
  // A voice at operator frequencies of its own plays on channel 3, in its special mode.
  const std::uint8_t channel = voice.OwnFrequencies ? 2 : 0;
  for (std::size_t slot = 0; slot < 4; ++slot) {
    const FmOperator& op = voice.Operators[slot];
    const auto offset = static_cast<std::uint8_t>(4 * slot + channel);
    log.Fm(static_cast<std::uint8_t>(0x30 + offset), op.DetuneMultiple);
    log.Fm(static_cast<std::uint8_t>(0x40 + offset), op.TotalLevel & 0x7F);
    log.Fm(static_cast<std::uint8_t>(0x50 + offset), op.ScaleAttack);
    log.Fm(static_cast<std::uint8_t>(0x60 + offset), op.AmDecay);
    log.Fm(static_cast<std::uint8_t>(0x70 + offset), op.SustainRate);
    log.Fm(static_cast<std::uint8_t>(0x80 + offset), op.SustainRelease);
    log.Fm(static_cast<std::uint8_t>(0x90 + offset), op.SsgEg);
  }
  log.Fm(static_cast<std::uint8_t>(0xB0 + channel), voice.AlgorithmFeedback);
  log.Fm(static_cast<std::uint8_t>(0xB4 + channel), 0xC0);  // both speakers, no LFO
  if (voice.OwnFrequencies) {
    log.Fm(0x27, 0x40);
    // Each high byte first: the low byte's write takes it.
    for (std::size_t slot = 0; slot < 3; ++slot) {
      log.Fm(static_cast<std::uint8_t>(kOwnFrequencyLow[slot] + 4), static_cast<std::uint8_t>(voice.Frequencies[slot] >> 8));
      log.Fm(kOwnFrequencyLow[slot], static_cast<std::uint8_t>(voice.Frequencies[slot] & 0xFF));
    }
  }
  // In channel 3's special mode this pair sets the fourth operator alone; the other three have
  // theirs from the loop above.
  log.Fm(static_cast<std::uint8_t>(0xA4 + channel), static_cast<std::uint8_t>((pitch.Block << 3) | (pitch.Number >> 8)));
  log.Fm(static_cast<std::uint8_t>(0xA0 + channel), static_cast<std::uint8_t>(pitch.Number & 0xFF));
  // Keys on all four operators, last, so that the attack starts with every register set. No
  // key-off follows: the note is held to the log's end.
  log.Fm(0x28, static_cast<std::uint8_t>(0xF0 | channel));
  log.WaitSeconds(seconds);
  return std::move(log).Finish();
}

std::vector<std::uint8_t> PsgToneLog(int period, double seconds) {
  Log log;
  Quiet(log);
  PsgPeriod(log, 0, period);
  log.Psg(0x90);
  log.WaitSeconds(seconds);
  return std::move(log).Finish();
}

std::vector<std::uint8_t> PsgNoiseLog(int rate, bool white, int period, double seconds) {
  Log log;
  Quiet(log);
  PsgPeriod(log, 2, period);
  log.Psg(static_cast<std::uint8_t>(0xE0 | (white ? 0x04 : 0) | (rate & 3)));
  // Only the noise channel is opened. Tone 3 stays silent from Quiet, though its period still
  // clocks the noise at rate 3.
  log.Psg(0xF0);
  log.WaitSeconds(seconds);
  return std::move(log).Finish();
}

std::vector<std::uint8_t> DacLog(std::span<const std::uint8_t> bytes, double rateHz) {
  Log log;
  Quiet(log);
  // 0x80 is the middle of the unsigned range, so the DAC is switched on at rest, and returns there
  // after the last byte.
  log.Fm(0x2A, 0x80);
  log.Fm(0x2B, 0x80);
  log.Fm(0xB6, 0xC0, 1);
  const double step = kLogRate / std::max(rateHz, 1.0);
  double due = 0;
  std::int64_t waited = 0;
  for (const std::uint8_t byte : bytes) {
    log.Fm(0x2A, byte);
    due += step;
    // Rounding the running time, not each step, keeps the error from adding up: at 8000 Hz a step
    // is 5.5125 samples, and the waits go 6, 5, 6.
    const std::int64_t until = std::llround(due);
    log.Wait(until - waited);
    waited = until;
  }
  log.Fm(0x2A, 0x80);
  log.WaitSeconds(0.02);
  return std::move(log).Finish();
}

}  // namespace velmora::convert
