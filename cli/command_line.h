// What velmora-convert's arguments ask for, or why they ask for nothing.
#pragma once

#include <string>
#include <vector>

#include "cli/batch.h"
#include "convert/options.h"
#include "midi/side_by_side.h"

namespace velmora::cli {

struct CommandLine {
  std::vector<std::string> Inputs;
  std::string Output;  // "-" for standard output
  std::string OutputDir;
  bool Force = false;
  bool SplitChannels = false;
  bool TracksWithNotes = false;  // split, with tracks only for the channels that play notes
  bool PsgAudibleNotes = false;
  bool SettledNotes = false;
  bool SongNames = false;
  int BendRange = 0;  // semitones, 0 for the plain file's
  bool Dynamics = false;
  bool PsgDrums = false;
  bool SampleDrums = false;
  std::string ExportSamples;  // the folder for the kit's WAV files, or empty
  std::string Tempo;          // "auto", a BPM, or empty for the timing of frames
  bool Sequencer = false;  // everything for a sequencer, with a track per channel
  unsigned Jobs = midi::UsableProcessors();
  convert::Switches Switches = convert::Switches::Defaults();
  // Options given that do nothing with the others given.
  std::vector<std::string> Warnings;
};

struct ParsedArguments {
  enum class Result { Run, Print, UsageError };
  Result What = Result::Run;
  CommandLine Command;  // when What is Run
  std::string Text;     // the help or version text to print, or the usage error's message
};

ParsedArguments ParseArguments(const std::vector<std::string>& args);

// The conversion options the command line asks for.
convert::Options OptionsOf(const CommandLine& command);

}  // namespace velmora::cli
