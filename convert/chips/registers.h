// The chips' registers, described once: each YM2612 register group with its
// span of register numbers and its fields, and the SN76489's two kinds of
// byte. Every register set a reader stops at, and every field a reader
// takes, is made from these names.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <string_view>

namespace velmora::convert {

// A field of a register: the bits of its byte that hold it.
struct RegisterField {
  std::string_view Name;
  std::uint8_t Mask = 0;

  // The field's value in `data`, shifted down to its lowest bit.
  constexpr int Of(std::uint8_t data) const {
    int shift = 0;
    while (shift < 8 && ((Mask >> shift) & 1) == 0) ++shift;
    return (data & Mask) >> shift;
  }
};

// Whom a register of a group belongs to: the chip as a whole; a channel of
// the port written (the group's first register plus the channel, 0 to 2);
// an operator of a channel (plus 4 times the operator's slot, 0 to 3, plus
// the channel).
enum class RegisterScope { Chip, Channel, Operator };

struct RegisterGroup {
  std::string_view Name;
  std::uint8_t First = 0;
  std::uint8_t Last = 0;  // the span of register numbers the group takes on a port
  RegisterScope Scope = RegisterScope::Chip;
  std::array<RegisterField, 4> Fields{};
};

namespace ym2612 {

using enum RegisterScope;

inline constexpr RegisterGroup kLfo{"LFO", 0x22, 0x22, Chip, {{{"on", 0x08}, {"frequency", 0x07}}}};
inline constexpr RegisterGroup kTimerA{"timer A", 0x24, 0x25, Chip, {{{"period", 0xFF}}}};
inline constexpr RegisterGroup kTimerB{"timer B", 0x26, 0x26, Chip, {{{"period", 0xFF}}}};
inline constexpr RegisterGroup kTimersAndChannel3{
    "timers and channel 3 mode", 0x27, 0x27, Chip, {{{"channel 3 mode", 0xC0}, {"timer control", 0x3F}}}};
inline constexpr RegisterGroup kKeyOnOff{"key on/off", 0x28, 0x28, Chip, {{{"operators", 0xF0}, {"channel", 0x07}}}};
inline constexpr RegisterGroup kDacSample{"DAC sample", 0x2A, 0x2A, Chip, {{{"level", 0xFF}}}};
inline constexpr RegisterGroup kDacEnable{"DAC enable", 0x2B, 0x2B, Chip, {{{"on", 0x80}}}};
inline constexpr RegisterGroup kDetuneMultiple{
    "detune and multiple", 0x30, 0x3F, Operator, {{{"detune", 0x70}, {"multiple", 0x0F}}}};
inline constexpr RegisterGroup kTotalLevel{"total level", 0x40, 0x4F, Operator, {{{"level", 0x7F}}}};
inline constexpr RegisterGroup kRateScalingAttack{
    "rate scaling and attack", 0x50, 0x5F, Operator, {{{"rate scaling", 0xC0}, {"attack", 0x1F}}}};
inline constexpr RegisterGroup kAmDecay{"AM and decay", 0x60, 0x6F, Operator, {{{"AM", 0x80}, {"decay", 0x1F}}}};
inline constexpr RegisterGroup kSustainRate{"sustain rate", 0x70, 0x7F, Operator, {{{"rate", 0x1F}}}};
inline constexpr RegisterGroup kSustainLevelRelease{
    "sustain level and release", 0x80, 0x8F, Operator, {{{"sustain level", 0xF0}, {"release", 0x0F}}}};
inline constexpr RegisterGroup kSsgEnvelope{"SSG envelope", 0x90, 0x9F, Operator, {{{"shape", 0x0F}}}};
inline constexpr RegisterGroup kFrequencyLow{"frequency low", 0xA0, 0xA2, Channel, {{{"frequency", 0xFF}}}};
inline constexpr RegisterGroup kFrequencyHigh{
    "block and frequency high", 0xA4, 0xA6, Channel, {{{"block", 0x38}, {"frequency", 0x07}}}};
inline constexpr RegisterGroup kChannel3FrequencyLow{
    "channel 3 operator frequency low", 0xA8, 0xAA, Channel, {{{"frequency", 0xFF}}}};
inline constexpr RegisterGroup kChannel3FrequencyHigh{
    "channel 3 operator block and frequency high", 0xAC, 0xAE, Channel, {{{"block", 0x38}, {"frequency", 0x07}}}};
inline constexpr RegisterGroup kAlgorithmFeedback{
    "algorithm and feedback", 0xB0, 0xB2, Channel, {{{"feedback", 0x38}, {"algorithm", 0x07}}}};
inline constexpr RegisterGroup kStereoModulation{
    "stereo and modulation sensitivity", 0xB4, 0xB6, Channel,
    {{{"left", 0x80}, {"right", 0x40}, {"AM sensitivity", 0x30}, {"FM sensitivity", 0x07}}}};

// The bits of a group's registers that any of its fields holds.
constexpr std::uint8_t Bits(const RegisterGroup& group) {
  std::uint8_t bits = 0;
  for (const RegisterField& field : group.Fields) bits = static_cast<std::uint8_t>(bits | field.Mask);
  return bits;
}

// Every group, in register order.
inline constexpr std::array kRegisters{kLfo,
                                       kTimerA,
                                       kTimerB,
                                       kTimersAndChannel3,
                                       kKeyOnOff,
                                       kDacSample,
                                       kDacEnable,
                                       kDetuneMultiple,
                                       kTotalLevel,
                                       kRateScalingAttack,
                                       kAmDecay,
                                       kSustainRate,
                                       kSustainLevelRelease,
                                       kSsgEnvelope,
                                       kFrequencyLow,
                                       kFrequencyHigh,
                                       kChannel3FrequencyLow,
                                       kChannel3FrequencyHigh,
                                       kAlgorithmFeedback,
                                       kStereoModulation};

}  // namespace ym2612

// The YM2612 registers the conversion reads, by their first register. The
// channel registers are the first of three, one per channel of a port.
inline constexpr std::uint8_t kKeyOnOff = ym2612::kKeyOnOff.First;
inline constexpr std::uint8_t kDacSample = ym2612::kDacSample.First;
inline constexpr std::uint8_t kDacEnable = ym2612::kDacEnable.First;
inline constexpr std::uint8_t kTotalLevelFirst = ym2612::kTotalLevel.First;
// The last total level a channel's handler takes: the register after it is no operator's.
inline constexpr std::uint8_t kTotalLevelLast = ym2612::kTotalLevel.Last - 1;
inline constexpr std::uint8_t kFrequencyLow = ym2612::kFrequencyLow.First;
inline constexpr std::uint8_t kFrequencyHigh = ym2612::kFrequencyHigh.First;
inline constexpr std::uint8_t kAlgorithm = ym2612::kAlgorithmFeedback.First;
inline constexpr std::uint8_t kStereo = ym2612::kStereoModulation.First;
// Bit 7 of a DAC enable write turns the DAC on.
inline constexpr std::uint8_t kDacOn = ym2612::kDacEnable.Fields[0].Mask;

// A flag for each YM2612 register.
using FmRegisterSet = std::array<bool, 256>;

// Flags the registers `first` to `last`.
constexpr void TakeRegisters(FmRegisterSet& set, int first, int last) {
  for (int r = first; r <= last; ++r) set[static_cast<std::size_t>(r)] = true;
}
// Flags the whole span of each group, or clears it.
constexpr void TakeRegisters(FmRegisterSet& set, std::initializer_list<RegisterGroup> groups) {
  for (const RegisterGroup& group : groups) TakeRegisters(set, group.First, group.Last);
}
constexpr void DropRegisters(FmRegisterSet& set, const RegisterGroup& group) {
  for (int r = group.First; r <= group.Last; ++r) set[static_cast<std::size_t>(r)] = false;
}

// The SN76489's bytes: a latch (bit 7 set) names a channel (bits 5 and 6)
// and whether it sets the channel's attenuation (bit 4) or its tone's low
// bits (bits 0 to 3); the noise channel's tone byte sets its kind and rate.
// A data byte (bit 7 clear) gives a tone's high bits.
namespace sn76489 {

inline constexpr std::uint8_t kLatch = 0x80;
inline constexpr RegisterField kChannel{"channel", 0x60};
inline constexpr std::uint8_t kAttenuationBit = 0x10;
inline constexpr RegisterField kLowBits{"low bits", 0x0F};    // of a tone, or the attenuation
inline constexpr RegisterField kHighBits{"high bits", 0x3F};  // of a tone, in a data byte
inline constexpr std::uint8_t kNoiseControl = 0xE0;           // the latch of the noise channel's tone byte
inline constexpr RegisterField kNoiseWhite{"white", 0x04};
inline constexpr RegisterField kNoiseRate{"rate", 0x03};
inline constexpr std::size_t kNoiseChannel = 3;

constexpr bool IsLatch(std::uint8_t data) { return (data & kLatch) != 0; }
constexpr bool IsAttenuation(std::uint8_t data) { return IsLatch(data) && (data & kAttenuationBit) != 0; }
constexpr bool IsNoiseControl(std::uint8_t data) { return (data & 0xF0) == kNoiseControl; }
constexpr std::size_t ChannelOf(std::uint8_t latch) { return static_cast<std::size_t>(kChannel.Of(latch)); }
// The period of a tone: a latch's low bits, its data byte's high bits.
constexpr int TonePeriod(std::uint8_t latch, std::uint8_t data) { return kHighBits.Of(data) * 16 + kLowBits.Of(latch); }

}  // namespace sn76489

// A tone latch also takes the PSG command that follows it: its second byte
// is the high bits of the period.
constexpr bool IsToneLatch(std::uint8_t psgByte) {
  return sn76489::IsLatch(psgByte) && !sn76489::IsAttenuation(psgByte) && !sn76489::IsNoiseControl(psgByte);
}

}  // namespace velmora::convert
