// What a conversion is asked to do and what it tells of the run: the
// types the façade, its callers and the passes share.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <variant>
#include <vector>

#include "convert/error.h"
#include "convert/options.h"
#include "convert/song_tags.h"
#include "midi/destination.h"
#include "midi/file_layout.h"

namespace velmora::convert {

class VoiceSounds;

// The input: a file, read exactly as named, or bytes already in memory.
struct InputFile {
  std::string Path;
};
struct InputBytes {
  std::span<const std::uint8_t> Bytes;
  std::string Name;  // for messages and the song's track name
};
using Input = std::variant<InputFile, InputBytes>;

// Where the MIDI file goes: a file replaced in one step, an open descriptor
// (standard output), or the outcome itself.
struct OutputFile {
  std::string Path;
  midi::ReplacePolicy Policy = midi::ReplacePolicy::ReplaceExisting;
  const midi::TemporaryFileWatch* Watch = nullptr;
};
struct OutputDescriptor {
  int Descriptor = -1;
  std::string Name;  // for messages
};
struct OutputToMemory {};
using Destination = std::variant<OutputFile, OutputDescriptor, OutputToMemory>;

// Where files beside the MIDI file go: the kit's samples as WAV files, with
// drums from the samples; the FM voices as TFI files.
struct FolderExport {
  std::string Folder;
  std::string Song;  // the start of every file name
  midi::ReplacePolicy Policy = midi::ReplacePolicy::ReplaceExisting;
  const midi::TemporaryFileWatch* Watch = nullptr;
};

// Plays a small VGM log on a model of the chips: `seconds` of its sound at
// 44,100 Hz, mono, 1.0 at full scale; empty where it cannot.
using ChipPlayer = std::function<std::vector<float>(std::span<const std::uint8_t> log, double seconds)>;

// A file beside the MIDI file, named in full: the song's sound bank.
struct FileExport {
  std::string Path;
  midi::ReplacePolicy Policy = midi::ReplacePolicy::ReplaceExisting;
  const midi::TemporaryFileWatch* Watch = nullptr;
};

struct Request {
  Input In{};
  Destination Out{};
  convert::Options Options{};
  midi::Layout FileLayout = midi::Layout::SingleTrack;
  std::optional<FolderExport> ExportSamples = std::nullopt;
  std::optional<FolderExport> ExportInstruments = std::nullopt;  // with GM programs
  std::optional<FileExport> SoundBank = std::nullopt;             // with GM programs
  // The most threads the conversion works on at once, the calling one among
  // them, in its scan and its passes; 0 takes one for each processor.
  // Conversions run side by side share the processors.
  unsigned Threads = 0;
  // The sounds of the FM voices measured so far, shared by the conversions
  // of a batch; none: each conversion measures its own.
  VoiceSounds* Sounds = nullptr;
  // What plays the song's sounds for its sound bank; a bank asked for without one fails.
  ChipPlayer Player = nullptr;
};

// What drums from the samples found.
struct DrumSummary {
  std::size_t Samples = 0;
  std::size_t Hits = 0;
  std::vector<std::string> Files;  // the WAV files written
};

// The tempo the file was written at.
struct TempoSummary {
  double Bpm = 0;           // of its first bar
  double StepFrames = 0;    // frames per step of the finest note the song plays
  std::size_t Changes = 0;  // tempo changes where the step changes
  std::string Finest;       // "32nds" or "triplets" where the step is finer than a 16th
  std::string Pickup;       // the pickup bar's time signature: "3/16"
};

// The song's sound bank.
struct BankSummary {
  std::size_t Presets = 0;
  std::size_t Samples = 0;
  std::vector<std::string> Files;  // the file written
};

// The FM voices found, with GM programs chosen for them.
struct VoiceSummary {
  std::size_t Voices = 0;          // distinct voices heard
  std::size_t Kept = 0;            // of them, those the song keeps: a further one is the closest of these
  std::vector<std::string> Files;  // the TFI files written
};

// Where the song's loop is, with loop markers or a number of passes asked for.
struct LoopSummary {
  bool Found = false;
  double StartSeconds = 0;
  double EndSeconds = 0;
};

struct Outcome {
  std::optional<Error> Failure;       // nothing was written when set
  std::vector<std::string> Warnings;  // the output was still written
  SongTags Tags;
  std::optional<DrumSummary> Drums;  // with drums from the samples
  std::optional<TempoSummary> Tempo;  // with a tempo map
  std::optional<LoopSummary> Loop;    // with loop markers or passes
  std::optional<VoiceSummary> Voices;  // with GM programs
  std::optional<BankSummary> Bank;     // with a sound bank
  std::vector<std::uint8_t> File;    // the file, for OutputToMemory
  bool Succeeded() const { return !Failure.has_value(); }
};

enum class Stage {
  Loaded,   // the input is read and decoded
  Scanned,  // the events are complete
  Written,  // the file is in its place
};
using Progress = std::function<void(Stage)>;

}  // namespace velmora::convert
