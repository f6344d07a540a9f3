// One conversion of arbitrary bytes, everything but the file system: what the
// fuzzer drives and what its regression tests replay.
#pragma once

#include <cstddef>
#include <cstdint>

namespace velmora::convert {
class VoiceSounds;
}

namespace velmora::fuzz {

// The first four bytes pick the options, as the option table reads bits
// (option_bits.h); the rest is the file's content. With `sounds`, an FM
// voice heard in an earlier run is not measured again: the same bits, and
// the run's cost is its bytes', not the voice model's.
void ConvertUntrustedBytes(const std::uint8_t* data, std::size_t size, convert::VoiceSounds* sounds = nullptr);

}  // namespace velmora::fuzz
