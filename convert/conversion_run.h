// A whole conversion: reset, load, scan, write.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "convert/register_log.h"
#include "midi/file_output.h"

namespace basVelmora {

// Called at the three points of a run where the window may repaint.
void SetMessagePump(std::function<void()> pump);

struct ConvertResult {
  bool Loaded = false;
  std::string Error;
  std::vector<std::string> Warnings;
  SongTags Tags;
};

// Resets the converter, loads the log at `path` and scans it.
ConvertResult ConvertGymFile(const std::string& path);

struct RunOutcome {
  bool Succeeded = false;
  std::string Error;                  // names the file and the reason
  std::vector<std::string> Warnings;  // the output was still written
  SongTags Tags;
};

enum class TrackLayout {
  SingleTrack,      // the format 0 file: every channel in one track
  TrackPerChannel,  // a format 1 file: the song's name, then one named track per channel
};

// Converts GymPath-like `gymPath` into `midPath` with ConversionOptions. When
// the input cannot be converted no output is written; a failed write leaves
// whatever was at `midPath` untouched.
RunOutcome RunConversion(const std::string& gymPath, const std::string& midPath,
                         MIDI::ReplacePolicy policy = MIDI::ReplacePolicy::ReplaceExisting,
                         TrackLayout layout = TrackLayout::SingleTrack);

// As RunConversion, writing the file to an open descriptor instead.
RunOutcome RunConversionToDescriptor(const std::string& gymPath, int fd, const std::string& name,
                                     TrackLayout layout = TrackLayout::SingleTrack);

// The name of a split file's first track: the song title from the file's
// tags, else the input's file name.
std::string SongTrackName(const std::string& gymPath, const SongTags& tags);

}  // namespace basVelmora
