// Reading a VGM file (or a gzipped one, VGZ) into the command stream of a
// GYM log, so that one scanner and one set of handlers convert both.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "convert/register_log.h"

namespace basVelmora {

// Whether the bytes are a VGM file: "Vgm " at offset 0.
bool IsVgm(std::span<const std::uint8_t> bytes);
// Whether the bytes start like a gzip stream.
bool IsGzip(std::span<const std::uint8_t> bytes);

struct VgmResult {
  std::string Error;  // the file cannot be read as a VGM
  std::vector<std::string> Warnings;
  std::vector<std::uint8_t> Commands;  // the equivalent GYM command stream
  SongTags Tags;
};

// YM2612 port 0 and port 1 writes become commands 1 and 2, PSG bytes command
// 3, and every 735 samples (1/60 s at 44,100 per second) a frame end.
VgmResult ReadVgm(std::span<const std::uint8_t> file);

}  // namespace basVelmora
