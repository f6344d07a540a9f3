// What a run has made so far, which its passes read and add to, and the
// plan of the file they fill in for the layout.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "convert/analysis/drum_kit.h"
#include "convert/commands/log_loop.h"
#include "convert/formats/load_input.h"
#include "convert/passes/gm_programs.h"
#include "convert/passes/passed_track.h"
#include "convert/passes/staged_files.h"
#include "convert/request.h"
#include "convert/scan/conversion.h"
#include "midi/destination.h"
#include "midi/fault.h"
#include "midi/file_layout.h"

namespace velmora::convert {

struct FilePlan {
  midi::FilePlan File;               // names, texts, markers, tempo and tracks of the MIDI file
  std::vector<StagedFiles> Staged;  // put in place after it, in order
};

struct Song {
  Song(const Request& request, Outcome& outcome);

  const Request& Asked;
  Outcome& Made;  // its warnings and what each pass tells of its work
  const std::string InputName;
  const std::string OutputName;

  LoadedLog Log;
  std::optional<LogLoop> Loop;                      // where the song loops, for the passes that need it
  std::optional<std::vector<std::uint8_t>> Played;  // the commands the scan reads instead of the log's
  std::size_t PassEnd = SIZE_MAX;                   // where the commands the scan reads end in the log
  // The commands the scan reads: the log's, or those of the passes played.
  std::span<const std::uint8_t> Commands() const {
    if (Played) return *Played;
    return {Log.Commands.data(), std::min(Log.Commands.size(), PassEnd)};
  }
  GmVoices Voices;  // for the passes that need them

  Conversion Scan;
  // A file on disk is begun beside its place; a track no pass needs whole
  // is written there as it is made, `StreamedLength` bytes after its head.
  bool Beside = false;
  bool Streamed = false;
  midi::FileBeside Written;
  std::uint64_t StreamedLength = 0;
  PassedTrack Track;

  DrumKit Kit;                             // with drums from the samples
  std::vector<ProgramSent> ProgramsSent;  // with GM programs
  // With the chip mix, by channel, the factor it scaled the drum velocities of the quieter part by.
  std::array<double, 16> DrumVelocityScales{1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1};
  // With PSG drums, the share of their noise's power the chip lets be heard.
  double PsgDrumsHeard = 1;
  // With FM drums, by voice, those whose notes went to the drum channel.
  std::vector<bool> FmDrumVoices;

  // The file cannot hold what the conversion made, for the reason `fault`
  // gives; nothing when there is no fault.
  std::optional<Error> CannotHold(const midi::Fault& fault) const;
  // The track a pass reads is no closed track, so that `what` cannot be done.
  std::optional<Error> Damaged(const std::string& what) const;
  void Warn(const std::string& what) { Made.Warnings.push_back("'" + InputName + "': " + what); }
  // Warns that the log ends inside a command, whose `ignored` bytes were not read.
  void WarnOfACutCommand(std::int64_t ignored) {
    Warn("the log ends inside a command; the last " + std::to_string(ignored) +
         (ignored == 1 ? " byte was" : " bytes were") + " ignored");
  }
};

}  // namespace velmora::convert
