// One conversion of arbitrary bytes, everything but the file system: what the
// fuzzer drives and what its regression tests replay.
#pragma once

#include <cstddef>
#include <cstdint>

namespace velmora::fuzz {

// The first three bytes pick the options, as the option table reads bits
// (option_bits.h); the rest is the file's content.
void ConvertUntrustedBytes(const std::uint8_t* data, std::size_t size);

}  // namespace velmora::fuzz
