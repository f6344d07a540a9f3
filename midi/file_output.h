// Writing finished files to disk without ever leaving a partial file behind.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace MIDI {

enum class ReplacePolicy {
  ReplaceExisting,  // an existing regular file is replaced in one step
  KeepExisting,     // an existing file makes the write fail
};

struct FileWriteResult {
  bool Succeeded = false;
  std::string Error;  // names the path and the reason when the write failed
};

using ByteBlocks = std::vector<std::span<const std::uint8_t>>;

// Writes the blocks, in order, as the whole content of `path`. A regular file
// (or a new one) is written beside the target and renamed over it, so a
// failure at any point leaves what was there untouched. A path naming a
// device or a pipe is written in place.
FileWriteResult WriteFileAtomically(const std::string& path, const ByteBlocks& blocks, ReplacePolicy policy);

// Makes an interrupt (SIGINT, SIGTERM, SIGHUP) during a write remove the
// file being written beside the target before the program ends.
void RemoveUnfinishedFileOnInterrupt();

// Writes the blocks to an already open descriptor (standard output).
FileWriteResult WriteToDescriptor(int fd, const std::string& name, const ByteBlocks& blocks);

}  // namespace MIDI
