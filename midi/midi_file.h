// The MIDI file writer: a format 0 file with one track, 30 ticks per quarter.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "midi/file_output.h"

namespace MIDI {

struct HeaderChunkRecord {
  std::array<char, 4> Id{};
  std::array<std::uint8_t, 4> Length{};
  std::array<std::uint8_t, 2> Format{};
  std::array<std::uint8_t, 2> Tracks{};
  std::array<std::uint8_t, 2> Division{};
};

struct TrackChunkHeaderRecord {
  std::array<std::uint8_t, 14> Placeholder{};
  std::array<char, 4> Id{};
  std::array<std::uint8_t, 4> Length{};
};

extern HeaderChunkRecord HeaderChunk;
extern TrackChunkHeaderRecord TrackChunkHeader;

inline constexpr std::int16_t kTicksPerQuarter = 30;

// Closes the track with the end-of-track event and fills both chunk headers.
// Returns an empty string, or why the track cannot be written.
std::string FinishTrack();

// The 22 bytes in front of the track: the header chunk, "MTrk" and the length.
std::array<std::uint8_t, 22> FileHead();

// Finishes the track and writes the whole file to `path`.
FileWriteResult WriteMidiFile(const std::string& path, ReplacePolicy policy = ReplacePolicy::ReplaceExisting);

// Finishes the track and writes the whole file to an open descriptor.
FileWriteResult WriteMidiFileToDescriptor(int fd, const std::string& name);

}  // namespace MIDI
