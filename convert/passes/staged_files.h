// Files written whole beside their places, the kit's WAV files or the
// voices' TFI files, put there once the MIDI file is; dropped, they are gone
// and what was there stays.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "convert/error.h"
#include "convert/request.h"
#include "midi/destination.h"

namespace velmora::convert {

struct StagedFiles {
  std::vector<std::unique_ptr<midi::FileBeside>> Files;
  std::vector<std::string> Paths;
  // Where the paths are listed once the files are in place.
  std::vector<std::string>* Written = nullptr;
};

// Writes `contents` under `names` in the export's folder beside their
// places, to be put there once the MIDI file is. Without leave to replace,
// an existing file of any of them, or the MIDI file itself, fails the run
// before anything is written.
std::optional<Error> StageFiles(const FolderExport& to, const std::vector<std::string>& names,
                                const std::vector<std::vector<std::uint8_t>>& contents, const Destination& midiOut,
                                StagedFiles& staged);

// Puts the staged files in their places and lists them; should one fail,
// those put before it go again.
std::optional<Error> CommitFiles(StagedFiles& staged);

// The error a failed write comes to, or nothing.
std::optional<Error> WriteError(midi::WriteResult written);

}  // namespace velmora::convert
