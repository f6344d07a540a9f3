// The extended GYM header: a 428-byte tag block in front of the commands,
// which may follow zlib-compressed.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "convert/register_log.h"

namespace basVelmora {

inline constexpr std::size_t kGymHeaderSize = 428;

struct GymHeaderResult {
  std::string Error;                  // the log cannot be read
  std::vector<std::string> Warnings;  // read, with something to say
  SongTags Tags;
};

// Turns the file's bytes into its command stream in place: a file with the
// header loses it (and is inflated when packed); any other file is already
// its command stream and is left as it is.
GymHeaderResult DecodeGymFile(LogBytes& bytes);

}  // namespace basVelmora
