#include "convert/convert.h"

#include <array>
#include <filesystem>
#include <memory>
#include <optional>

#include "convert/analysis/dac_sample_follower.h"
#include "convert/analysis/drum_keys.h"
#include "convert/analysis/psg_drums.h"
#include "convert/analysis/sample_files.h"
#include "convert/analysis/tempo_finder.h"
#include "convert/passes/channel_names.h"
#include "convert/scan/conversion.h"
#include "convert/input/load_input.h"
#include "convert/scan/scan_in_pieces.h"
#include "midi/background_writer.h"
#include "midi/settled_notes.h"
#include "midi/track_reader.h"

namespace velmora::convert {
namespace {

// A piece of the track written as it is made: small enough to stay in the
// cache, large enough that each write is worth its call.
constexpr std::size_t kPieceBytes = std::size_t{1} << 20;

template <typename... Ts>
struct Overloaded : Ts... {
  using Ts::operator()...;
};
template <typename... Ts>
Overloaded(Ts...) -> Overloaded<Ts...>;

std::string InputName(const Input& input) {
  return std::visit(
      Overloaded{[](const InputFile& file) { return file.Path; }, [](const InputBytes& bytes) { return bytes.Name; }},
      input);
}

LoadedLog Load(const Input& input) {
  return std::visit(Overloaded{[](const InputFile& file) { return LoadInput(file.Path); },
                               [](const InputBytes& bytes) {
                                 return DecodeInput(std::vector<std::uint8_t>(bytes.Bytes.begin(), bytes.Bytes.end()),
                                                    bytes.Name);
                               }},
                    input);
}

std::string DestinationName(const Destination& destination) {
  return std::visit(Overloaded{[](const OutputFile& file) { return file.Path; },
                               [](const OutputDescriptor& descriptor) { return descriptor.Name; },
                               [](const OutputToMemory&) { return std::string("memory"); }},
                    destination);
}

std::string Plural(std::int64_t count, const std::string& one, const std::string& many) {
  return std::to_string(count) + " " + (count == 1 ? one : many);
}

std::optional<Error> WriteError(midi::WriteResult written) {
  switch (written.Failure) {
    case midi::WriteFailure::None:
      return std::nullopt;
    case midi::WriteFailure::Exists:
      return Error{ErrorKind::OutputExists, std::move(written.Message)};
    case midi::WriteFailure::Stopped:
      return Error{ErrorKind::Stopped, std::move(written.Message)};
    case midi::WriteFailure::Unwritable:
      break;
  }
  return Error{ErrorKind::Unwritable, std::move(written.Message)};
}

std::optional<Error> Write(const Destination& destination, const midi::ByteBlocks& blocks, Outcome& outcome) {
  midi::WriteResult written = std::visit(
      Overloaded{
          [&](const OutputFile& file) { return midi::WriteFileAtomically(file.Path, blocks, file.Policy, file.Watch); },
          [&](const OutputDescriptor& descriptor) {
            return midi::WriteToDescriptor(descriptor.Descriptor, descriptor.Name, blocks);
          },
          [&](const OutputToMemory&) {
            for (const auto& block : blocks) outcome.File.insert(outcome.File.end(), block.begin(), block.end());
            return midi::WriteResult{};
          }},
      destination);
  return WriteError(std::move(written));
}

// The file cannot hold what the conversion made, for the reason `fault` gives.
Error CannotHold(const std::string& outputName, const std::string& fault) {
  return Error{ErrorKind::TooLong, "cannot write '" + outputName + "': " + fault};
}

bool Exists(const std::string& path) {
  std::error_code ignored;
  return std::filesystem::exists(path, ignored);
}

// The kit's WAV files, each written whole beside its place; dropped, they
// are gone and what was there stays.
struct StagedKit {
  std::vector<std::unique_ptr<midi::FileBeside>> Files;
  std::vector<std::string> Paths;
};

// Writes the kit as WAV files beside their places, to be put there once the
// MIDI file is. Without leave to replace, an existing file of any of them,
// or the MIDI file itself, fails the run before anything is written.
std::optional<Error> StageKit(const SampleExport& to, const DrumKit& kit, const Destination& midiOut,
                              StagedKit& staged) {
  std::vector<std::string> paths;
  for (std::size_t i = 0; i < kit.Samples.size(); ++i) {
    paths.push_back((std::filesystem::path(to.Folder) / SampleFileName(to.Song, kit.Samples[i].Key, i + 1)).string());
  }
  if (to.Policy == midi::ReplacePolicy::KeepExisting) {
    std::vector<std::string> checked = paths;
    if (const auto* file = std::get_if<OutputFile>(&midiOut); file && file->Policy == midi::ReplacePolicy::KeepExisting) {
      checked.push_back(file->Path);
    }
    for (const std::string& path : checked) {
      if (Exists(path)) return Error{ErrorKind::OutputExists, "'" + path + "' already exists"};
    }
  }
  for (std::size_t i = 0; i < kit.Samples.size(); ++i) {
    const std::vector<std::uint8_t> wav = EncodeWav(kit.Samples[i].Bytes, kit.Samples[i].RateHz);
    auto& file = staged.Files.emplace_back(std::make_unique<midi::FileBeside>());
    midi::WriteResult done = file->Begin(paths[i], to.Policy, to.Watch);
    if (done.Succeeded()) done = file->Append({wav});
    if (auto failure = WriteError(std::move(done))) return failure;
  }
  staged.Paths = std::move(paths);
  return std::nullopt;
}

// Puts the staged WAV files in their places; should one fail, those put
// before it go again.
std::optional<Error> CommitKit(StagedKit& staged, DrumSummary& summary) {
  for (std::size_t i = 0; i < staged.Files.size(); ++i) {
    if (auto failure = WriteError(staged.Files[i]->Commit())) {
      for (std::size_t j = 0; j < i; ++j) {
        std::error_code ignored;
        std::filesystem::remove(staged.Paths[j], ignored);
      }
      return failure;
    }
  }
  summary.Files = staged.Paths;
  return std::nullopt;
}

// The song's kit and its hits, once the log is followed to `endFrame`.
DrumKit FinishDrums(DacSampleFollower& follower, DacStreams& streams, std::int64_t endFrame, Outcome& outcome) {
  follower.AddStreamedSamples(streams);
  streams = {};
  DrumKit kit = follower.Finish(endFrame);
  outcome.Drums = DrumSummary{kit.Samples.size(), kit.Hits.size(), {}};
  return kit;
}

// Merges the hits into the track written whole beside its place, after the
// room left for its header: read back, merged a stretch at a time, and
// written over itself. The merged track only adds events, so it covers all
// the bytes there were. `length` becomes the merged track's.
std::optional<Error> WriteDrumsOver(midi::FileBeside& written, std::uint64_t& length, const DrumKit& kit,
                                    std::span<const midi::TrackMark> marks, const std::string& outputName) {
  midi::ReadBackBytes track;
  midi::WriteResult read = written.ReadBack(midi::kSingleTrackHeadBytes, static_cast<std::size_t>(length), track);
  if (!read.Succeeded()) return WriteError(std::move(read));
  const midi::MergedStretches merged = midi::MergeTimedEventsInStretches(track.Bytes(), DrumHitEvents(kit), marks);
  if (!merged.Fault.empty()) return CannotHold(outputName, merged.Fault);
  length = merged.Size();
  return WriteError(written.WriteAt(midi::kSingleTrackHeadBytes, merged.Blocks()));
}

// The frames at which the FM and PSG notes start, drums left out. A note
// struck again within a frame or two of the last on its channel is a
// vibrato or a slide, not a new onset.
std::vector<std::int64_t> NoteOnsets(std::span<const std::uint8_t> track) {
  constexpr int kDrumChannel = 9;
  constexpr std::uint64_t kClosest = 2;
  std::vector<std::int64_t> onsets;
  std::array<std::uint64_t, 16> last{};
  std::array<bool, 16> seen{};
  std::uint64_t end = 0;
  midi::ReadSingleTrack(track, end, [&](std::uint64_t frame, int channel, auto message) {
    if ((message[0] & 0xF0) != midi::kNoteOn || message[2] == 0 || channel == kDrumChannel) return;
    const auto c = static_cast<std::size_t>(channel);
    if (!seen[c] || frame >= last[c] + kClosest) onsets.push_back(static_cast<std::int64_t>(frame));
    seen[c] = true;
    last[c] = frame;
  });
  std::sort(onsets.begin(), onsets.end());
  return onsets;
}

// The tempo map the options ask for, if any, and what it is.
std::optional<midi::TempoMap> ChooseTempo(const TempoChoice& choice, std::span<const std::uint8_t> track,
                                          const std::string& inputName, Outcome& outcome) {
  switch (choice.Source) {
    case TempoSource::Frames:
      return std::nullopt;
    case TempoSource::Fixed:
      outcome.Tempo = TempoSummary{choice.Bpm, 900 / choice.Bpm, 0};
      return FixedTempoMap(choice.Bpm);
    case TempoSource::Auto:
      break;
  }
  const FoundTempo found = FindTempo(NoteOnsets(track));
  if (!found.Found) {
    outcome.Warnings.push_back("'" + inputName +
                               "': no steady step stands out in its notes, so it keeps the timing of its frames");
    return std::nullopt;
  }
  const double step = found.Segments.front().Step;
  outcome.Tempo = TempoSummary{BeatsPerMinute(step), step, found.Segments.size() - 1};
  return TempoMapFor(found);
}

}  // namespace

namespace {

// The song's texts for the first track: each English name, else the Japanese one.
std::vector<midi::SongText> SongTexts(const SongTags& tags) {
  std::vector<midi::SongText> texts;
  auto add = [&](const char* what, const std::string& english, const std::string& japanese) {
    const std::string& text = english.empty() ? japanese : english;
    if (!text.empty()) texts.push_back({0x01, what + text});
  };
  add("Game: ", tags.Game, tags.GameJapanese);
  add("System: ", tags.System, tags.SystemJapanese);
  add("Composer: ", tags.Composer, tags.ComposerJapanese);
  add("Year: ", tags.Date, {});
  add("Ripped by: ", tags.Ripper, {});
  add("Notes: ", tags.Notes, {});
  if (!tags.Publisher.empty()) texts.push_back({0x02, tags.Publisher});
  return texts;
}

}  // namespace

std::string SongTrackName(const std::string& inputName, const SongTags& tags) {
  if (!tags.Title.empty()) return tags.Title;
  return std::filesystem::path(inputName).filename().string();
}

Outcome Convert(const Request& request, const Progress& progress) {
  auto report = [&](Stage stage) {
    if (progress) progress(stage);
  };
  Outcome outcome;
  const std::string inputName = InputName(request.In);
  LoadedLog loaded = Load(request.In);
  outcome.Warnings = std::move(loaded.Warnings);
  outcome.Tags = std::move(loaded.Tags);
  if (loaded.Failure) {
    outcome.Failure = std::move(loaded.Failure);
    return outcome;
  }
  report(Stage::Loaded);

  Conversion conversion(request.Settings);
  const bool sampleDrums = request.Settings.Drums == DrumSource::Samples;
  DacSampleFollower dacSamples;
  if (sampleDrums) conversion.FollowDacSamples(dacSamples);
  // The ordinary file, bound for a file on disk, is written while it is
  // made: the track is never held whole, and the system writes one piece
  // while the next is made.
  const OutputFile* toFile = std::get_if<OutputFile>(&request.Out);
  // A file on disk is begun beside its place before the work: a name that
  // may not be replaced, or a folder that takes no file, is told at once.
  const bool beside = toFile != nullptr && !midi::IsWrittenInPlace(toFile->Path);
  // With drums, the hits are merged into the track read back from the file
  // once the song's kit is known.
  const bool writtenAsMade = beside && request.FileLayout == midi::Layout::SingleTrack &&
                             request.Settings.Tempo.Source == TempoSource::Frames && !request.Settings.SettledNotes &&
                             !request.Settings.PsgDrums;
  midi::FileBeside written;
  StagedKit staged;  // dropped unplaced with the MIDI file on any failure
  std::optional<midi::BackgroundWriter> writer;
  if (beside) {
    midi::WriteResult begun = written.Begin(toFile->Path, toFile->Policy, toFile->Watch);
    if (!begun.Succeeded()) {
      outcome.Failure = WriteError(std::move(begun));
      return outcome;
    }
  }
  if (writtenAsMade) {
    // Room for the header, written last when the track's length is known.
    static constexpr std::array<std::uint8_t, midi::kSingleTrackHeadBytes> kHeadRoom{};
    midi::WriteResult begun = written.Append({kHeadRoom});
    if (!begun.Succeeded()) {
      outcome.Failure = WriteError(std::move(begun));
      return outcome;
    }
    writer.emplace(written);
    conversion.DrainTrackInto([&](std::span<const std::uint8_t> piece) { return writer->Post(piece); }, kPieceBytes);
  } else {
    conversion.ReserveFor(loaded.Commands.size());
  }
  const std::span<const std::uint8_t> commands{loaded.Commands.data(), loaded.Commands.size()};
  ScanSplit split;
  split.Threads = request.ScanThreads;
  split.Scanned = [&](std::span<const std::uint8_t> done) { loaded.Commands.LetGo(done); };
  const ScanReport scanned = ScanGymLogInPieces(conversion, commands, split).Report;
  const auto logBytes = static_cast<std::int64_t>(loaded.Commands.size());
  // The input's memory goes back before the file is written.
  loaded.Commands.clear();
  if ((outcome.Failure = ChangedWhileRead(loaded, inputName))) return outcome;
  if (scanned.IgnoredTrailingBytes > 0) {
    outcome.Warnings.push_back("'" + inputName + "': the log ends inside a command; the last " +
                               Plural(scanned.IgnoredTrailingBytes, "byte was", "bytes were") + " ignored");
  }
  // A few stray bytes are common in rips; more than 1% suggest a file that is no log at all.
  if (scanned.SkippedBytes * 100 > logBytes) {
    const bool one = scanned.SkippedBytes == 1;
    outcome.Warnings.push_back("'" + inputName + "': " + std::to_string(scanned.SkippedBytes) + " of its " +
                               std::to_string(logBytes) + " bytes " +
                               (one ? "is no command and was" : "are no commands and were") + " skipped");
  }
  FinishedTrack finished = conversion.Finish();
  const std::string outputName = DestinationName(request.Out);
  if (writer) {
    // Every piece drained is written before the track's buffers can go.
    midi::WriteResult pieces = writer->Finish();
    if (!pieces.Succeeded()) {
      outcome.Failure = WriteError(std::move(pieces));
      return outcome;
    }
  }
  if (!finished.Fault.empty()) {
    outcome.Failure = CannotHold(outputName, finished.Fault);
    return outcome;
  }
  if (writtenAsMade) {
    std::uint64_t length = finished.Track.Length();
    midi::WriteResult done = written.Append({finished.Track.Bytes()});
    if (!done.Succeeded()) {
      outcome.Failure = WriteError(std::move(done));
      return outcome;
    }
    if (sampleDrums) {
      finished = {};
      const DrumKit kit = FinishDrums(dacSamples, loaded.Streams, conversion.Frames(), outcome);
      if (!kit.Hits.empty()) {
        outcome.Failure = WriteDrumsOver(written, length, kit, conversion.PieceMarks(), outputName);
        if (outcome.Failure) return outcome;
      }
      if (request.ExportSamples) {
        outcome.Failure = StageKit(*request.ExportSamples, kit, request.Out, staged);
        if (outcome.Failure) return outcome;
      }
    }
    report(Stage::Scanned);
    done = written.WriteAt(0, midi::SingleTrackHead(static_cast<std::int32_t>(length)));
    if (done.Succeeded()) done = written.Commit();
    outcome.Failure = WriteError(std::move(done));
    if (outcome.Succeeded() && outcome.Drums) outcome.Failure = CommitKit(staged, *outcome.Drums);
    if (outcome.Succeeded()) report(Stage::Written);
    return outcome;
  }
  std::span<const std::uint8_t> track = finished.Track.Bytes();
  DrumKit kit;
  midi::MergedTrack withDrums;
  if (sampleDrums) {
    kit = FinishDrums(dacSamples, loaded.Streams, conversion.Frames(), outcome);
    if (!kit.Hits.empty()) {
      withDrums = midi::MergeTimedEvents(track, DrumHitEvents(kit), conversion.PieceMarks());
      if (!withDrums.Fault.empty()) {
        outcome.Failure = CannotHold(outputName, withDrums.Fault);
        return outcome;
      }
      track = withDrums.Bytes;
    }
  }
  PsgDrumTrack psgDrums;
  if (request.Settings.PsgDrums) {
    // A file of one track plays them on the drum channel itself.
    constexpr int kDrumChannel = 9;
    psgDrums = PsgNoiseAsDrums(track, conversion.NoiseStrikes(),
                               request.FileLayout == midi::Layout::SingleTrack ? kDrumChannel : kPsgDrumTrackChannel);
    if (!psgDrums.Fault.empty()) {
      outcome.Failure = CannotHold(outputName, psgDrums.Fault);
      return outcome;
    }
    track = psgDrums.Bytes;
  }
  midi::SettledTrack settled;
  if (request.Settings.SettledNotes) {
    settled = midi::SettleNotes(track);
    if (!settled.Fault.empty()) {
      outcome.Failure = CannotHold(outputName, settled.Fault);
      return outcome;
    }
    track = settled.Bytes;
  }
  const std::optional<midi::TempoMap> tempo = ChooseTempo(request.Settings.Tempo, track, inputName, outcome);
  report(Stage::Scanned);

  // With the song's names, a title given only in Japanese names it too.
  SongTags named = outcome.Tags;
  if (request.Settings.SongNames && named.Title.empty()) named.Title = named.TitleJapanese;
  const std::vector<midi::SongText> texts = request.Settings.SongNames ? SongTexts(named) : std::vector<midi::SongText>{};
  midi::ChannelNames names = ChannelTrackNames();
  if (request.Settings.PsgDrums) names[kPsgDrumTrackChannel] = "PSG drums";
  const midi::LaidOutFile file =
      midi::LayOutFile(request.FileLayout, track, SongTrackName(inputName, named), names, tempo ? &*tempo : nullptr,
                       texts, request.Settings.PsgDrums ? kPsgDrumTrackChannel : -1);
  if (!file.Fault.empty()) {
    outcome.Failure = CannotHold(outputName, file.Fault);
    return outcome;
  }
  if (request.ExportSamples && sampleDrums) {
    outcome.Failure = StageKit(*request.ExportSamples, kit, request.Out, staged);
    if (outcome.Failure) return outcome;
  }
  if (beside) {
    midi::WriteResult done = written.Append(file.Image.Blocks());
    if (done.Succeeded()) done = written.Commit();
    outcome.Failure = WriteError(std::move(done));
  } else {
    outcome.Failure = Write(request.Out, file.Image.Blocks(), outcome);
  }
  if (outcome.Succeeded() && outcome.Drums) outcome.Failure = CommitKit(staged, *outcome.Drums);
  if (outcome.Succeeded()) report(Stage::Written);
  return outcome;
}

}  // namespace velmora::convert
