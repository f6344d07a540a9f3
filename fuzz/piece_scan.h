// The scan in pieces rests on one claim: joined in order, the pieces give
// exactly the events, frames and drums of one scan from start to end,
// whatever the log, the options and where the pieces fall. This checks it
// for a log and options made of arbitrary bytes, with pieces small enough
// that a short log is cut into several; what the fuzzer drives.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace velmora::fuzz {

// A log of chip writes made from `data`: key ons and offs, frequencies,
// levels, algorithms, stereo, DAC samples and enables, PSG latches, noise
// and attenuations, frame ends and pauses, all as the bytes say.
std::vector<std::uint8_t> ChipLogOf(const std::uint8_t* data, std::size_t size);

// Ends the program when scanning the log of `data` in pieces differs from
// one scan, digesting its frames for the loop in parts differs from one
// part, or reading its voices in pieces differs from one read. The first bytes choose the options and the pieces.
void CheckPiecesAgainstOneScan(const std::uint8_t* data, std::size_t size);

}  // namespace velmora::fuzz
