// The loaded log: its command bytes and the scanner's read position.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "convert/log_bytes.h"

namespace basVelmora {

struct RegisterLogState {
  LogBytes Bytes;
  std::int32_t ReadPosition = 0;
};

extern RegisterLogState RegisterLog;

// Releases the bytes of the previous run and rewinds the read position.
void ClearRegisterLog();

// What the log says of the song, where its file carries a tag.
struct SongTags {
  std::string Title;
  std::string Game;
};

struct LoadResult {
  bool Loaded = false;
  std::string Error;                  // names the file and the reason when nothing was loaded
  std::vector<std::string> Warnings;  // loaded, with something the user should know
  SongTags Tags;
};

// Fills RegisterLog.Bytes with the command stream of the file at `path`.
LoadResult LoadGymFile(const std::string& path);

// The same for a file's bytes already in memory; `name` is used in messages.
LoadResult LoadGymBytes(LogBytes bytes, const std::string& name);

}  // namespace basVelmora
