// The DAC sample follower takes writes a block at a time where it can, and
// one at a time elsewhere, and the scan is cut into calls wherever its
// caller likes: whatever the cuts, the drums found must be the same. This
// checks it for a log made of arbitrary bytes; what the fuzzer drives.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace velmora::fuzz {

// A log of DAC writes made from `data`: plays, held silences of about the
// length that ends a play, sample heads played again, pauses, enable and
// timer writes, all as the bytes say.
std::vector<std::uint8_t> DacLogOf(const std::uint8_t* data, std::size_t size);

// Ends the program when the kit found scanning the log of `data` in one
// call differs from the kit found write by write, or with the calls cut
// where the bytes say.
void CheckDacFollowingWhereverCut(const std::uint8_t* data, std::size_t size);

}  // namespace velmora::fuzz
