#include "convert/convert.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <vector>

#include "convert/analysis/fm_voices.h"
#include "convert/analysis/loop_finder.h"
#include "convert/option_table.h"
#include "convert/passes/channel_names.h"
#include "convert/passes/song.h"
#include "convert/scan/scan_in_pieces.h"
#include "midi/background_writer.h"

namespace velmora::convert {
namespace {

// A chunk of the track written as it is made: small enough to stay in the
// cache, large enough that each write is worth its call.
constexpr std::size_t kChunkBytes = std::size_t{1} << 20;

template <typename... Ts>
struct Overloaded : Ts... {
  using Ts::operator()...;
};
template <typename... Ts>
Overloaded(Ts...) -> Overloaded<Ts...>;

LoadedLog Load(const Input& input) {
  return std::visit(Overloaded{[](const InputFile& file) { return LoadInput(file.Path); },
                               [](const InputBytes& bytes) {
                                 return DecodeInput(std::vector<std::uint8_t>(bytes.Bytes.begin(), bytes.Bytes.end()),
                                                    bytes.Name);
                               }},
                    input);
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

// One run of Convert: the log loaded, scanned and laid out, with the passes
// the request turns on called at their phases.
class Run {
 public:
  Run(const Request& request, const Progress& progress, Outcome& outcome)
      : song_(request, outcome), progress_(progress), passes_(PassesFor(request)) {
    // Passes of a phase by rank, those of one rank in the table's order.
    std::stable_sort(passes_.begin(), passes_.end(),
                     [](const PassPointer& a, const PassPointer& b) { return a->Rank() < b->Rank(); });
    for (const PassPointer& pass : passes_) {
      const Needs wants = pass->Wants();
      needs_.WholeTrack = needs_.WholeTrack || wants.WholeTrack;
      needs_.Voices = needs_.Voices || wants.Voices;
      needs_.Loop = needs_.Loop || wants.Loop;
    }
  }

  // The steps, in order.
  std::optional<Error> Steps() {
    if (auto failure = Load()) return failure;
    FindTheLoop();
    if (auto failure = RunPasses(Phase::BeforeScan)) return failure;
    FindTheVoices();
    if (auto failure = RunPasses(Phase::InScan)) return failure;
    if (auto failure = Open()) return failure;
    if (auto failure = Scan()) return failure;
    if (auto failure = RunPasses(Phase::OnTrack)) return failure;
    if (auto failure = song_.CannotHold(song_.Track.WriteBack())) return failure;
    if (auto failure = RunPasses(Phase::OnTimedTrack)) return failure;
    Report(Stage::Scanned);
    if (auto failure = LayOut()) return failure;
    if (auto failure = RunPasses(Phase::AtStaging)) return failure;
    if (auto failure = Place()) return failure;
    for (StagedFiles& staged : plan_.Staged) {
      if (auto failure = CommitFiles(staged)) return failure;
    }
    return std::nullopt;
  }

  void Report(Stage stage) const {
    if (progress_) progress_(stage);
  }

 private:
  std::optional<Error> RunPasses(Phase phase) {
    for (const PassPointer& pass : passes_) {
      if (!pass->RunsAt(phase)) continue;
      if (auto failure = pass->Run(phase, song_, plan_)) return failure;
    }
    return std::nullopt;
  }

  std::optional<Error> Load() {
    LoadedLog& loaded = song_.Log;
    loaded = convert::Load(song_.Asked.In);
    song_.Made.Warnings = std::move(loaded.Warnings);
    song_.Made.Tags = std::move(loaded.Tags);
    if (loaded.Failure) return std::move(loaded.Failure);
    Report(Stage::Loaded);
    return std::nullopt;
  }

  // The loop the file gives or the log shows, for the passes that need it.
  void FindTheLoop() {
    if (!needs_.Loop) return;
    const LoadedLog& loaded = song_.Log;
    const std::span<const std::uint8_t> commands{loaded.Commands.data(), loaded.Commands.size()};
    std::optional<LogLoop>& loop = song_.Loop;
    // The log's memory goes as it is digested, as the scan's does: the scan reads it again.
    const StretchRead letGo = [&](std::span<const std::uint8_t> done) { loaded.Commands.LetGo(done); };
    loop = loaded.Loop ? loaded.Loop : FindLoop(commands, song_.Asked.Threads, letGo);
    song_.Made.Loop =
        LoopSummary{loop.has_value(), loop ? loop->StartFrame / 60.0 : 0, loop ? loop->EndFrame / 60.0 : 0};
  }

  // The voices are read from the log before the scan lets its memory go.
  void FindTheVoices() {
    if (!needs_.Voices) return;
    VoiceSplit split;
    split.Threads = song_.Asked.Threads;
    // The log's memory goes as it is read, as the scan's does: the scan reads it again.
    if (!song_.Played) split.Read = [&](std::span<const std::uint8_t> done) { song_.Log.Commands.LetGo(done); };
    song_.Voices = ChooseGmPrograms(FindVoicesSideBySide(song_.Commands(), split), song_.Asked.Sounds, song_.Asked.Threads);
    song_.Made.Voices = VoiceSummary{song_.Voices.Found.Distinct, song_.Voices.Found.Voices.size(), {}};
  }

  // A file on disk is begun beside its place before the work: a name that
  // may not be replaced, or a folder that takes no file, is told at once.
  // A file of one track that no pass needs whole is written while it is
  // made: the track is never held whole, and the system writes one chunk
  // while the next is made.
  std::optional<Error> Open() {
    const Request& request = song_.Asked;
    const OutputFile* toFile = std::get_if<OutputFile>(&request.Out);
    song_.Beside = toFile != nullptr && !midi::IsWrittenInPlace(toFile->Path);
    song_.Streamed = song_.Beside && request.FileLayout == midi::Layout::SingleTrack && !needs_.WholeTrack;
    if (song_.Beside) {
      if (auto failure = WriteError(song_.Written.Begin(toFile->Path, toFile->Policy, toFile->Watch))) return failure;
    }
    if (!song_.Streamed) {
      song_.Scan.ReserveFor(song_.Commands().size());
      return std::nullopt;
    }
    // Room for the header, written last when the track's length is known.
    static constexpr std::array<std::uint8_t, midi::kSingleTrackHeadBytes> kHeadRoom{};
    if (auto failure = WriteError(song_.Written.Append({kHeadRoom}))) return failure;
    writer_.emplace(song_.Written);
    song_.Scan.DrainTrackInto([this](std::span<const std::uint8_t> chunk) { return writer_->Post(chunk); },
                              kChunkBytes);
    return std::nullopt;
  }

  std::optional<Error> Scan() {
    LoadedLog& loaded = song_.Log;
    const std::span<const std::uint8_t> commands = song_.Commands();
    ScanSplit split;
    split.Threads = song_.Asked.Threads;
    if (!song_.Played) split.Scanned = [&](std::span<const std::uint8_t> done) { loaded.Commands.LetGo(done); };
    // A track held whole for the passes is memory the log's pages must make room for.
    split.LetGoLearned = needs_.WholeTrack;
    const ScanReport scanned = ScanGymLogInPieces(song_.Scan, commands, split).Report;
    const auto logBytes = static_cast<std::int64_t>(commands.size());
    song_.Played.reset();
    // The input's memory goes back before the file is written.
    loaded.Commands.clear();
    if (auto failure = ChangedWhileRead(loaded, song_.InputName)) return failure;
    if (scanned.IgnoredTrailingBytes > 0) {
      song_.WarnOfACutCommand(scanned.IgnoredTrailingBytes);
    }
    // A few stray bytes are common in rips; more than 1% suggest a file that is no log at all.
    if (scanned.SkippedBytes * 100 > logBytes) {
      const bool one = scanned.SkippedBytes == 1;
      song_.Warn(std::to_string(scanned.SkippedBytes) + " of its " + std::to_string(logBytes) + " bytes " +
                 (one ? "is no command and was" : "are no commands and were") + " skipped");
    }
    FinishedTrack finished = song_.Scan.Finish();
    if (writer_) {
      // Every chunk drained is written before the track's buffers can go.
      if (auto failure = WriteError(writer_->Finish())) return failure;
    }
    if (finished.Fault) return song_.CannotHold(finished.Fault);
    if (!song_.Streamed) {
      song_.Track.TakeScanned(std::move(finished.Track));
      return std::nullopt;
    }
    song_.StreamedLength = finished.Track.Length();
    return WriteError(song_.Written.Append({finished.Track.Bytes()}));
  }

  std::optional<Error> LayOut() {
    if (song_.Streamed) return std::nullopt;
    midi::FilePlan& file = plan_.File;
    file.Form = song_.Asked.FileLayout;
    file.Title = SongTrackName(song_.InputName, song_.Made.Tags);
    file.Names = ChannelTrackNames();
    if (auto failure = RunPasses(Phase::AtLayout)) return failure;
    file.Threads = song_.Asked.Threads;
    laidOut_ = midi::LayOutFile(file, song_.Track.Bytes());
    return song_.CannotHold(laidOut_.Fault);
  }

  // The file in its place: the header of a file written as it was made,
  // else the whole file.
  std::optional<Error> Place() {
    midi::FileBeside& written = song_.Written;
    if (song_.Streamed) {
      midi::WriteResult done = written.WriteAt(0, midi::SingleTrackHead(static_cast<std::int32_t>(song_.StreamedLength)));
      if (done.Succeeded()) done = written.Commit();
      return WriteError(std::move(done));
    }
    if (!song_.Beside) return Write(song_.Asked.Out, laidOut_.Image.Blocks(), song_.Made);
    midi::WriteResult done = written.Append(laidOut_.Image.Blocks());
    if (done.Succeeded()) done = written.Commit();
    return WriteError(std::move(done));
  }

  Song song_;
  const Progress& progress_;
  std::vector<PassPointer> passes_;
  Needs needs_;
  FilePlan plan_;
  std::optional<midi::BackgroundWriter> writer_;
  midi::LaidOutFile laidOut_;
};

}  // namespace

Outcome Convert(const Request& request, const Progress& progress) {
  Outcome outcome;
  Run run(request, progress, outcome);
  outcome.Failure = run.Steps();
  if (outcome.Succeeded()) run.Report(Stage::Written);
  return outcome;
}

}  // namespace velmora::convert
