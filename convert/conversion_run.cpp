/*
 * Runs a conversion in a fixed order: reset the converter, load the log, reserve room, scan, then
 * write the MIDI file. The log and the track pass between these steps in shared state, not as
 * arguments, so a writer is handed only a destination and a title. Both public entry points go
 * through Run and differ just in the writer they give it.
 */
#include "convert/conversion_run.h"

#include <filesystem>

#include "convert/channel_names.h"
#include "convert/conversion_options.h"
#include "convert/converter_state.h"
#include "convert/log_scanner.h"
#include "midi/channel_tracks.h"
#include "midi/midi_file.h"
#include "midi/track_buffer.h"

namespace basVelmora {
namespace {

std::function<void()> MessagePump;

void ProcessPendingMessages() {
  if (MessagePump) MessagePump();
}

// No command makes more than 5.5 track bytes per log byte, so with this room
// the track is never copied while it grows; untouched room costs no memory.
constexpr std::size_t kTrackBytesPerLogByte = 6;

template <typename Write>
RunOutcome Run(const std::string& gymPath, Write write) {
  RunOutcome outcome;
  // A failed load returns before `write` is called, but its warnings still reach the caller.
  ConvertResult converted = ConvertGymFile(TrimBlanks(gymPath));
  outcome.Warnings = std::move(converted.Warnings);
  outcome.Tags = std::move(converted.Tags);
  if (!converted.Loaded) {
    outcome.Error = std::move(converted.Error);
    return outcome;
  }
  // The tags were moved into `outcome` above, so the name must be taken from there.
  MIDI::FileWriteResult written = write(SongTrackName(gymPath, outcome.Tags));
  outcome.Succeeded = written.Succeeded;
  outcome.Error = std::move(written.Error);
  return outcome;
}

}  // namespace

// An empty function turns the calls off. A run whose load fails makes two of the three.
void SetMessagePump(std::function<void()> pump) { MessagePump = std::move(pump); }

ConvertResult ConvertGymFile(const std::string& path) {
  ConvertResult result;
  ProcessPendingMessages();
  ResetConverter();
  LoadResult loaded = LoadGymFile(path);
  ProcessPendingMessages();
  result.Warnings = std::move(loaded.Warnings);
  if (!loaded.Loaded) {
    result.Error = std::move(loaded.Error);
    return result;
  }
  result.Tags = std::move(loaded.Tags);
  // Has to follow the load, which sets the log's size, and precede the scan, which fills the
  // track: a 1,000-byte log asks for 6,064 bytes beyond those already in the buffer.
  MIDI::ReserveTrackBuffer(MIDI::TrackBuffer.Bytes.size() + RegisterLog.Bytes.size() * kTrackBytesPerLogByte + 64);
  const ScanReport report = ScanGymLog();
  ProcessPendingMessages();
  // A cut-off last command is only a warning; the result still counts as loaded.
  if (report.IgnoredTrailingBytes > 0) {
    result.Warnings.push_back("'" + path + "': the log ends inside a command; the last " +
                              std::to_string(report.IgnoredTrailingBytes) +
                              (report.IgnoredTrailingBytes == 1 ? " byte was" : " bytes were") + " ignored");
  }
  result.Loaded = true;
  return result;
}

std::string SongTrackName(const std::string& gymPath, const SongTags& tags) {
  if (!tags.Title.empty()) return tags.Title;
  // Keeps the extension: "songs/a.gym" gives "a.gym".
  return std::filesystem::path(TrimBlanks(gymPath)).filename().string();
}

RunOutcome RunConversion(const std::string& gymPath, const std::string& midPath, MIDI::ReplacePolicy policy,
                         TrackLayout layout) {
  const std::string path = TrimBlanks(midPath);
  return Run(gymPath, [&](const std::string& title) {
    // The title is used by the split layout alone.
    return layout == TrackLayout::SingleTrack ? MIDI::WriteMidiFile(path, policy)
                                              : MIDI::WriteChannelTracksFile(path, policy, title, ChannelTrackNames());
  });
}

RunOutcome RunConversionToDescriptor(const std::string& gymPath, int fd, const std::string& name, TrackLayout layout) {
  return Run(gymPath, [&](const std::string& title) {
    return layout == TrackLayout::SingleTrack
               ? MIDI::WriteMidiFileToDescriptor(fd, name)
               : MIDI::WriteChannelTracksFileToDescriptor(fd, name, title, ChannelTrackNames());
  });
}

}  // namespace basVelmora
