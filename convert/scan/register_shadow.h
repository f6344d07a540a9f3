// The last write to each chip register over a stretch of log, and the
// commands that make those writes again: a conversion fed them takes on
// nearly the state the stretch leaves, however long ago each register was
// set (a DAC enabled once at the start, a pan set once per song).
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <vector>

namespace velmora::convert {

class RegisterShadow {
 public:
  // The writes of `commands`, which start `offset` bytes into the log.
  static RegisterShadow Of(std::span<const std::uint8_t> commands, std::int64_t offset);

  // For a scan that notes the writes as it meets them, each `at` bytes into
  // the log: a stretch that starts at the start of the log knows the chips'
  // power-on state.
  explicit RegisterShadow(bool fromLogStart = false)
      : noiseKnown_(fromLogStart), dacKnown_(fromLogStart), latchKnown_(fromLogStart) {}
  void NoteFm(bool secondPort, std::uint8_t reg, std::uint8_t data, std::int64_t at);
  void NoteDacEnable(bool on, std::int64_t at);
  // A PSG byte; for a tone latch, `toneData` is the byte that follows it.
  void NotePsg(std::uint8_t data, std::uint8_t toneData, std::int64_t at);

  // This stretch, then `later`.
  void Add(const RegisterShadow& later);

  // GYM commands that write each register last written, in the order of
  // their last writes.
  std::vector<std::uint8_t> Commands() const;

 private:
  struct Reader;
  struct Write {
    std::int64_t At = -1;  // where in the log; -1 for never
    std::uint8_t Data = 0;
    std::uint8_t ToneData = 0;  // a tone latch's next byte, its period's high bits
    std::uint8_t Noise = 0;     // for a latch that set the noise channel, the noise control then
  };

  // The two YM2612 ports' registers but the frequencies'; the key on/off
  // register, whose channel is in its data, once for each channel code.
  std::array<Write, 512> fm_{};
  // The chip's one frequency-high latch: its last write, and the register
  // and port it went to, to write it again. Each FM channel's last
  // frequency-low write with the latch it took; undecided for a write before
  // the stretch's first latch write, which the stretches before it decide.
  struct Frequency {
    std::int64_t At = -1;
    std::uint8_t Low = 0;
    std::uint8_t High = 0;
    bool Decided = false;
  };
  Write latch_;
  std::uint8_t latchRegister_ = 0;
  bool latchSecondPort_ = false;
  std::array<Frequency, 6> frequencies_{};
  std::array<Write, 8> keys_{};
  // PSG latches: tone latches by the channel they set (tone channel 2's go
  // to the noise channel while the noise follows it), with the last of each
  // that gave a period, since a silent one leaves the channel's note as it
  // was; the others by their kind and channel (the byte's top four bits).
  std::array<Write, 4> tones_{};
  std::array<Write, 4> periods_{};
  // Tone channel 2's latches before the stretch's first noise control, which
  // the stretches before it tell the channel of.
  Write undecidedTone_;
  Write undecidedPeriod_;
  std::array<Write, 8> psg_{};
  // Whether FM channel 6's stereo was written while the DAC played, which
  // strikes the stereo-write drum once and for all; undecided for a write
  // before the stretch's first DAC enable write.
  bool drumStruck_ = false;
  bool drumUndecided_ = false;
  // While noting: the noise control and DAC enable as far as the stretch tells.
  bool noiseKnown_ = false;
  std::uint8_t noise_ = 0;  // the last noise control; 0 before any
  bool dacKnown_ = false;
  bool dac_ = false;
  bool latchKnown_ = false;  // the latch's value: its power-on 0, or a write the stretch saw
};

}  // namespace velmora::convert
