// Loading an input: reading the file and decoding it by its format into the
// GYM command stream.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "convert/commands/dac_streams.h"
#include "convert/commands/log_loop.h"
#include "convert/error.h"
#include "convert/input/log_bytes.h"
#include "convert/song_tags.h"

namespace velmora::convert {

struct LoadedLog {
  LogBytes Commands;
  SongTags Tags;
  DacStreams Streams;
  std::vector<std::string> Warnings;  // each names the file
  std::optional<Error> Failure;       // names the file and the reason when nothing was loaded
  // Whether the file read changed while it was read, for a file mapped;
  // asked once its bytes are read for the last time.
  std::shared_ptr<const InputChanges> Changes;
  std::optional<LogLoop> Loop;  // where the file itself says the song loops
};

// The failure of a log whose file changed while it was read, if it did.
std::optional<Error> ChangedWhileRead(const LoadedLog& loaded, const std::string& name);

// Reads the file at `path`, exactly as named, and decodes it.
LoadedLog LoadInput(const std::string& path);

// Decodes a file's bytes already in memory; `name` is used in messages.
LoadedLog DecodeInput(LogBytes bytes, const std::string& name);

}  // namespace velmora::convert
