// Reading a whole input file into memory.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "convert/error.h"
#include "convert/input/log_bytes.h"

namespace velmora::convert {

// The most bytes read from an input: no log this program converts is longer.
inline constexpr std::size_t kLongestInput = std::size_t{1} << 31;

// Replaces `bytes` by the whole content of the file at `path`, mapping a
// regular file instead of copying it; a pipe is read as it comes. An empty
// file, or one that is no regular file or pipe (a device, a folder, a
// socket), is refused. The error names the path and the reason.
std::optional<Error> ReadInputFile(const std::string& path, LogBytes& bytes);

// Why the file at `path` cannot be read as an input, if it cannot: what
// ReadInputFile would say before reading it.
std::optional<Error> InputUnreadable(const std::string& path);

}  // namespace velmora::convert
