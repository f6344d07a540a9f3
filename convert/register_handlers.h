// The register handlers. Each takes the delta counter by reference, the
// channel offset of the write, the register and the data byte, and returns
// the counter: 0 once it has emitted an event, else the value passed in.
#pragma once

#include <cstdint>

namespace basVelmora {

std::int32_t HandleFmWrite(std::int32_t& Delta, std::uint8_t Offset, std::uint8_t Register, std::uint8_t Data);
std::int32_t HandleKeyOnOff(std::int32_t& Delta, std::uint8_t Offset, std::uint8_t Register, std::uint8_t Data);
std::int32_t FollowFmPitch(std::int32_t& Delta, std::uint8_t Offset, std::uint8_t Register, std::uint8_t Data);
std::int32_t HandleTotalLevel(std::int32_t& Delta, std::uint8_t Offset, std::uint8_t Register, std::uint8_t Data);
std::int32_t HandleAlgorithm(std::int32_t& Delta, std::uint8_t Offset, std::uint8_t Register, std::uint8_t Data);
std::int32_t HandleStereo(std::int32_t& Delta, std::uint8_t Offset, std::uint8_t Register, std::uint8_t Data);

// Reads the PSG byte `Data` of the command at RegisterLog.ReadPosition and
// moves the read position to the last byte it consumed.
std::int32_t HandlePsgWrite(std::int32_t& Delta, std::uint8_t Offset, std::uint8_t Data);

// A tone latch also consumes the PSG command that follows it.
constexpr bool IsToneLatch(std::uint8_t psgByte) {
  const int kind = psgByte & 0xF0;
  return kind == 0x80 || kind == 0xA0 || kind == 0xC0;
}

}  // namespace basVelmora
