// Reading a whole input file into memory.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "convert/log_bytes.h"

namespace velmora::convert {

// Replaces `bytes` by the whole content of the file at `path`, mapping a
// regular file instead of copying it. Returns an empty string, or a message
// naming the path and the system's reason.
std::string ReadInputFile(const std::string& path, LogBytes& bytes);

}  // namespace velmora::convert
