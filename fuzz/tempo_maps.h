// The tempo map found for any notes: whatever the onsets, every tempo is
// within 30 to 300 BPM, every quarter within 60 to 200, the bars are real
// time signatures, the map keeps the onsets in order, and reading it forward
// gives what its search gives. What the fuzzer drives.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace velmora::fuzz {

// Onset frames made from `data`: a step and a phase, then for each byte
// whether each line is played, moved a little, or skipped over a pause.
std::vector<std::int64_t> OnsetsOf(const std::uint8_t* data, std::size_t size);

// Ends the program when the tempo map found for the onsets of `data` breaks any of those.
void CheckTempoMapOf(const std::uint8_t* data, std::size_t size);

}  // namespace velmora::fuzz
