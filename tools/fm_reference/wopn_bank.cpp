/*
 * Reads a WOPN bank held in memory into a list of its melodic voices. The signature and the total
 * length are checked first, so the loops index the bytes without further bounds checks. Percussion
 * banks count towards the sizes but yield no voices. Empty places are left out, so Bank and
 * Program, not the position in the list, tell which voice an entry is.
 */
#include "wopn_bank.h"

#include <algorithm>
#include <cstring>

namespace velmora::tools {
namespace {

constexpr std::size_t kMagic = 11, kBankHeader = 34, kVoiceBytes = 69, kNameBytes = 32, kOperatorBytes = 7;

int BigEndian16(const std::uint8_t* at) { return (at[0] << 8) | at[1]; }

}  // namespace

std::optional<std::vector<BankVoice>> ReadWopn(std::span<const std::uint8_t> bytes) {
  constexpr char kSignature[kMagic] = {'W', 'O', 'P', 'N', '2', '-', 'B', '2', 'N', 'K', '\0'};
  constexpr std::size_t kHeader = kMagic + 2 + 4 + 1;
  if (bytes.size() < kHeader || std::memcmp(bytes.data(), kSignature, kMagic) != 0) return std::nullopt;
  const int melodic = BigEndian16(bytes.data() + kMagic + 2), percussion = BigEndian16(bytes.data() + kMagic + 4);
  // One melodic and one percussion bank put the first voice at 18 + 2 * 34 = 86.
  const std::size_t voices = kHeader + static_cast<std::size_t>(melodic + percussion) * kBankHeader;
  if (bytes.size() < voices + static_cast<std::size_t>(melodic + percussion) * 128 * kVoiceBytes) return std::nullopt;
  std::vector<BankVoice> found;
  for (int bank = 0; bank < melodic; ++bank) {
    for (int program = 0; program < 128; ++program) {
      const std::uint8_t* at = bytes.data() + voices + static_cast<std::size_t>(bank * 128 + program) * kVoiceBytes;
      const std::uint8_t* registers = at + kNameBytes + 3;
      // An empty place of a variation bank is all zero.
      if (std::all_of(registers, registers + 2 + 4 * kOperatorBytes, [](std::uint8_t b) { return b == 0; })) continue;
      BankVoice voice;
      voice.Bank = bank;
      voice.Program = program;
      // A name that fills all 32 bytes has no NUL, so the search stops there.
      voice.Name.assign(reinterpret_cast<const char*>(at), strnlen(reinterpret_cast<const char*>(at), kNameBytes));
      // The cast restores the sign: bytes FF F4 read as 65524 and become -12.
      voice.KeyOffset = static_cast<std::int16_t>(BigEndian16(at + kNameBytes));
      voice.Voice.AlgorithmFeedback = registers[0];
      for (std::size_t op = 0; op < 4; ++op) {
        const std::uint8_t* r = registers + 2 + op * kOperatorBytes;
        voice.Voice.Operators[op] = {r[0], r[1], r[2], r[3], r[4], r[5], r[6]};
      }
      found.push_back(std::move(voice));
    }
  }
  return found;
}

}  // namespace velmora::tools
