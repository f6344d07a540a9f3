// The input formats: each detects its files and decodes them into the GYM
// command stream that one scanner converts.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "convert/commands/dac_streams.h"
#include "convert/commands/log_loop.h"
#include "convert/error.h"
#include "convert/input/log_bytes.h"
#include "convert/song_tags.h"

namespace velmora::convert {

struct DecodedLog {
  LogBytes Commands;
  SongTags Tags;
  DacStreams Streams;
  std::vector<std::string> Warnings;  // what the user should know, without the file's name
  std::optional<Error> Failure;       // why nothing could be decoded, without the file's name
  std::optional<std::string> EndsEarly;  // how much of the song a log cut short holds
  std::optional<LogLoop> Loop;           // where the file itself says the song loops
};

struct InputFormat {
  const char* Name;
  bool (*Detect)(std::span<const std::uint8_t> file);
  DecodedLog (*Decode)(LogBytes file);
};

// One entry per file of formats/.
InputFormat VgzFormat();
InputFormat VgmFormat();
InputFormat GymFormat();

// Tried in order; the first whose Detect accepts the file decodes it.
std::array<InputFormat, 3> InputFormats();

}  // namespace velmora::convert
