// Reading a VGM file into the command stream of a GYM log.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "convert/commands/dac_streams.h"
#include "convert/commands/log_loop.h"
#include "convert/error.h"
#include "convert/song_tags.h"

namespace velmora::convert {

// Whether the bytes are a VGM file: "Vgm " at offset 0.
bool IsVgm(std::span<const std::uint8_t> bytes);

struct VgmResult {
  std::optional<Error> Failure;  // the file cannot be read as a VGM
  std::vector<std::string> Warnings;
  std::vector<std::uint8_t> Commands;  // the equivalent GYM command stream
  SongTags Tags;
  DacStreams Streams;  // the samples its stream control commands play on the DAC
  // How much of the song it holds, when it ends before its header says it
  // does or without its end command: "19.6 s of 53.2 s".
  std::optional<std::string> EndsEarly;
  // The loop its header gives: from the command at the loop offset to the end of its data.
  std::optional<LogLoop> Loop;
};

// YM2612 port 0 and port 1 writes become commands 1 and 2, PSG bytes command
// 3, and every 735 samples (1/60 s at 44,100 per second) a frame end.
VgmResult ReadVgm(std::span<const std::uint8_t> file);

}  // namespace velmora::convert
