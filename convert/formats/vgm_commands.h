// The VGM commands, one table for all 256 command bytes: how many operand
// bytes follow each, which chip it drives, and what the reader does with it,
// as the format's own document lists them.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace velmora::convert::vgm {

inline constexpr std::uint8_t kPsgWrite = 0x50;    // dd: an SN76489 byte
inline constexpr std::uint8_t kFmPort0 = 0x52;     // aa dd: a YM2612 write through port 0
inline constexpr std::uint8_t kFmPort1 = 0x53;     // aa dd: through port 1
inline constexpr std::uint8_t kWait = 0x61;        // nn nn: wait that many samples (44,100 a second)
inline constexpr std::uint8_t kWaitNtsc = 0x62;    // wait a 60th of a second
inline constexpr std::uint8_t kWaitPal = 0x63;     // wait a 50th of a second
inline constexpr std::uint8_t kEnd = 0x66;         // the end of the sound data
inline constexpr std::uint8_t kDataBlock = 0x67;   // 66 tt ss ss ss ss, then the block
inline constexpr std::uint8_t kPcmRamWrite = 0x68;  // 66 cc oo oo oo dd dd dd ss ss ss
inline constexpr std::uint8_t kWaitShort = 0x70;   // 0x7n: wait n + 1 samples
inline constexpr std::uint8_t kDacWait = 0x80;     // 0x8n: the next bank byte to the DAC, then wait n samples
inline constexpr std::uint8_t kStreamSetUp = 0x90;  // 0x90-0x95: the DAC stream control
inline constexpr std::uint8_t kStreamData = 0x91;
inline constexpr std::uint8_t kStreamFrequency = 0x92;
inline constexpr std::uint8_t kStreamStart = 0x93;
inline constexpr std::uint8_t kStreamStop = 0x94;
inline constexpr std::uint8_t kStreamStartBlock = 0x95;
inline constexpr std::uint8_t kSeek = 0xE0;        // dddddddd: the bank position 0x8n plays from

// The data block type of YM2612 samples.
inline constexpr std::uint8_t kYm2612Samples = 0x00;

// What the reader does with a command.
enum class Action : std::uint8_t {
  Pass,         // nothing: a command this program has no use for
  OtherChip,    // nothing, but the log drives a chip other than the YM2612 and the SN76489
  PsgWrite,
  FmWrite,      // through the port the command names
  Wait,         // the samples its operands give
  WaitFrame,    // a 60th or a 50th of a second
  WaitShort,    // the samples its low nibble gives, plus one
  DacWait,      // a bank byte to the DAC, then the samples its low nibble gives
  DataBlock,    // its length in its operands
  End,
  Seek,
  Stream,       // the DAC stream control
};

struct Command {
  std::uint8_t Operands = 0;  // bytes after the command byte; a data block's own bytes come after them
  Action Does = Action::Pass;
};

namespace detail {

constexpr void Set(std::array<Command, 256>& table, int first, int last, Command command) {
  for (int c = first; c <= last; ++c) table[static_cast<std::size_t>(c)] = command;
}

constexpr std::array<Command, 256> MakeTable() {
  std::array<Command, 256> table{};
  Set(table, 0x30, 0x3E, {1, Action::OtherChip});  // the second SN76489
  Set(table, 0x3F, 0x3F, {1, Action::Pass});       // the second chip's Game Gear stereo
  Set(table, 0x40, 0x4E, {2, Action::Pass});       // reserved
  Set(table, 0x4F, 0x4F, {1, Action::Pass});       // Game Gear stereo
  Set(table, kPsgWrite, kPsgWrite, {1, Action::PsgWrite});
  Set(table, 0x51, 0x51, {2, Action::OtherChip});  // YM2413
  Set(table, kFmPort0, kFmPort1, {2, Action::FmWrite});
  Set(table, 0x54, 0x5F, {2, Action::OtherChip});  // YM2151, YM2203, YM2608, YM2610, YM3812...
  Set(table, kWait, kWait, {2, Action::Wait});
  Set(table, kWaitNtsc, kWaitPal, {0, Action::WaitFrame});
  Set(table, kEnd, kEnd, {0, Action::End});
  Set(table, kDataBlock, kDataBlock, {6, Action::DataBlock});
  Set(table, kPcmRamWrite, kPcmRamWrite, {11, Action::Pass});
  Set(table, kWaitShort, kWaitShort + 0x0F, {0, Action::WaitShort});
  Set(table, kDacWait, kDacWait + 0x0F, {0, Action::DacWait});
  Set(table, kStreamSetUp, kStreamSetUp, {4, Action::Stream});
  Set(table, kStreamData, kStreamData, {4, Action::Stream});
  Set(table, kStreamFrequency, kStreamFrequency, {5, Action::Stream});
  Set(table, kStreamStart, kStreamStart, {10, Action::Stream});
  Set(table, kStreamStop, kStreamStop, {1, Action::Stream});
  Set(table, kStreamStartBlock, kStreamStartBlock, {4, Action::Stream});
  Set(table, 0xA0, 0xBF, {2, Action::OtherChip});  // AY8910, the second YM2612, ...
  Set(table, 0xC0, 0xDF, {3, Action::OtherChip});  // Sega PCM, RF5C68, ...
  Set(table, kSeek, kSeek, {4, Action::Seek});
  Set(table, 0xE1, 0xFF, {4, Action::OtherChip});  // C352 and those to come
  return table;
}

}  // namespace detail

// Every command byte; those the document leaves unused take no operands.
inline constexpr std::array<Command, 256> kCommands = detail::MakeTable();

}  // namespace velmora::convert::vgm
