// The chunk headers of a Standard MIDI File, put together in one place.
#pragma once

#include <array>
#include <cstdint>

namespace velmora::midi {

// "MThd", its length 6, the format, the number of tracks and the division.
std::array<std::uint8_t, 14> HeaderChunk(int format, int tracks, int division);

// "MTrk" and the length of the track's bytes.
std::array<std::uint8_t, 8> TrackChunkHeader(std::int32_t length);

}  // namespace velmora::midi
