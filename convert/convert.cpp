#include "convert/convert.h"

#include <array>
#include <limits>
#include <new>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>

#include "convert/analysis/dac_sample_follower.h"
#include "convert/analysis/drum_keys.h"
#include "convert/analysis/loop_finder.h"
#include "convert/analysis/psg_drums.h"
#include "convert/analysis/instrument_files.h"
#include "convert/analysis/sample_files.h"
#include "convert/analysis/voice_sound.h"
#include "convert/formats/load_input.h"
#include "convert/passes/channel_names.h"
#include "convert/passes/passed_track.h"
#include "convert/passes/song_texts.h"
#include "convert/passes/gm_programs.h"
#include "convert/passes/tempo_choice.h"
#include "convert/scan/conversion.h"
#include "convert/scan/scan_in_pieces.h"
#include "midi/background_writer.h"
#include "midi/settled_notes.h"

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

bool Exists(const std::string& path) {
  std::error_code ignored;
  return std::filesystem::exists(path, ignored);
}

// Files written whole beside their places, the kit's WAV files or the
// voices' TFI files; dropped, they are gone and what was there stays.
struct StagedFiles {
  std::vector<std::unique_ptr<midi::FileBeside>> Files;
  std::vector<std::string> Paths;
};

// Writes `contents` under `names` in the export's folder beside their
// places, to be put there once the MIDI file is. Without leave to replace,
// an existing file of any of them, or the MIDI file itself, fails the run
// before anything is written.
std::optional<Error> StageFiles(const FolderExport& to, const std::vector<std::string>& names,
                                const std::vector<std::vector<std::uint8_t>>& contents, const Destination& midiOut,
                                StagedFiles& staged) {
  std::vector<std::string> paths;
  for (const std::string& name : names) paths.push_back((std::filesystem::path(to.Folder) / name).string());
  if (to.Policy == midi::ReplacePolicy::KeepExisting) {
    std::vector<std::string> checked = paths;
    if (const auto* file = std::get_if<OutputFile>(&midiOut); file && file->Policy == midi::ReplacePolicy::KeepExisting) {
      checked.push_back(file->Path);
    }
    for (const std::string& path : checked) {
      if (Exists(path)) return Error{ErrorKind::OutputExists, "'" + path + "' already exists"};
    }
  }
  for (std::size_t i = 0; i < paths.size(); ++i) {
    auto& file = staged.Files.emplace_back(std::make_unique<midi::FileBeside>());
    midi::WriteResult done = file->Begin(paths[i], to.Policy, to.Watch);
    if (done.Succeeded()) done = file->Append({contents[i]});
    if (auto failure = WriteError(std::move(done))) return failure;
  }
  staged.Paths = std::move(paths);
  return std::nullopt;
}

std::optional<Error> StageKit(const FolderExport& to, const DrumKit& kit, const Destination& midiOut,
                              StagedFiles& staged) {
  std::vector<std::string> names;
  std::vector<std::vector<std::uint8_t>> contents;
  for (std::size_t i = 0; i < kit.Samples.size(); ++i) {
    names.push_back(SampleFileName(to.Song, kit.Samples[i].Key, i + 1));
    contents.push_back(EncodeWav(kit.Samples[i].Bytes, kit.Samples[i].RateHz));
  }
  return StageFiles(to, names, contents, midiOut, staged);
}

std::optional<Error> StageInstruments(const FolderExport& to, const GmVoices& voices, const Destination& midiOut,
                                      StagedFiles& staged) {
  std::vector<std::string> names;
  std::vector<std::vector<std::uint8_t>> contents;
  for (std::size_t i = 0; i < voices.Found.Voices.size(); ++i) {
    names.push_back(InstrumentFileName(to.Song, voices.Programs[i], i + 1));
    const auto tfi = EncodeTfi(voices.Found.Voices[i]);
    contents.emplace_back(tfi.begin(), tfi.end());
  }
  return StageFiles(to, names, contents, midiOut, staged);
}

// Puts the staged files in their places; should one fail, those put before
// it go again.
std::optional<Error> CommitFiles(StagedFiles& staged, std::vector<std::string>& written) {
  for (std::size_t i = 0; i < staged.Files.size(); ++i) {
    if (auto failure = WriteError(staged.Files[i]->Commit())) {
      for (std::size_t j = 0; j < i; ++j) {
        std::error_code ignored;
        std::filesystem::remove(staged.Paths[j], ignored);
      }
      return failure;
    }
  }
  written = staged.Paths;
  return std::nullopt;
}

}  // namespace

std::string SongTrackName(const std::string& inputName, const SongTags& tags) {
  if (!tags.Title.empty()) return tags.Title;
  return std::filesystem::path(inputName).filename().string();
}

namespace {

// One run of Convert: what each step leaves for the next.
class Run {
 public:
  Run(const Request& request, const Progress& progress, Outcome& outcome)
      : request_(request), progress_(progress), outcome_(outcome), inputName_(InputName(request.In)),
        outputName_(DestinationName(request.Out)), conversion_(request.Settings) {}

  // The steps, in order; each does nothing its options do not ask for.
  std::optional<Error> Steps() {
    if (auto failure = Load()) return failure;
    if (auto failure = FindTheLoop()) return failure;
    FindTheVoices();
    if (auto failure = Open()) return failure;
    if (auto failure = Scan()) return failure;
    // The passes after the scan.
    if (auto failure = MergeSampleDrums()) return failure;
    if (auto failure = MakePsgDrums()) return failure;
    if (auto failure = SettleNotes()) return failure;
    if (auto failure = GiveGmPrograms()) return failure;
    if (auto failure = CannotHold(track_.WriteBack())) return failure;
    ChooseTheTempo();
    Report(Stage::Scanned);
    if (auto failure = LayOut()) return failure;
    if (auto failure = StageSamples()) return failure;
    if (auto failure = StageTheInstruments()) return failure;
    if (auto failure = Place()) return failure;
    if (outcome_.Drums) {
      if (auto failure = CommitFiles(staged_, outcome_.Drums->Files)) return failure;
    }
    if (outcome_.Voices) return CommitFiles(stagedInstruments_, outcome_.Voices->Files);
    return std::nullopt;
  }

  void Report(Stage stage) const {
    if (progress_) progress_(stage);
  }

 private:
  const Options& Settings() const { return request_.Settings; }
  bool SampleDrums() const { return Settings().Drums == DrumSource::Samples; }

  std::optional<Error> Load() {
    loaded_ = convert::Load(request_.In);
    outcome_.Warnings = std::move(loaded_.Warnings);
    outcome_.Tags = std::move(loaded_.Tags);
    if (loaded_.Failure) return std::move(loaded_.Failure);
    Report(Stage::Loaded);
    return std::nullopt;
  }

  // A file on disk is begun beside its place before the work: a name that
  // may not be replaced, or a folder that takes no file, is told at once.
  // The ordinary file is written while it is made: the track is never held
  // whole, and the system writes one chunk while the next is made; drum
  // hits are merged into it read back once the song's kit is known.
  std::optional<Error> Open() {
    if (SampleDrums()) conversion_.FollowDacSamples(dacSamples_);
    const OutputFile* toFile = std::get_if<OutputFile>(&request_.Out);
    beside_ = toFile != nullptr && !midi::IsWrittenInPlace(toFile->Path);
    streamed_ = beside_ && request_.FileLayout == midi::Layout::SingleTrack &&
                Settings().Tempo.Source == TempoSource::Frames && !Settings().SettledNotes && !Settings().PsgDrums &&
                !Settings().LoopMarkers && !Settings().GmPrograms;
    if (beside_) {
      if (auto failure = WriteError(written_.Begin(toFile->Path, toFile->Policy, toFile->Watch))) return failure;
    }
    if (!streamed_) {
      conversion_.ReserveFor(Commands().size());
      return std::nullopt;
    }
    // Room for the header, written last when the track's length is known.
    static constexpr std::array<std::uint8_t, midi::kSingleTrackHeadBytes> kHeadRoom{};
    if (auto failure = WriteError(written_.Append({kHeadRoom}))) return failure;
    writer_.emplace(written_);
    conversion_.DrainTrackInto([this](std::span<const std::uint8_t> chunk) { return writer_->Post(chunk); },
                               kChunkBytes);
    return std::nullopt;
  }

  // The loop the file gives or the log shows, when the options ask for it;
  // with a number of passes, the log those passes make.
  std::optional<Error> FindTheLoop() {
    if (!Settings().LoopMarkers && Settings().Loops == 0) return std::nullopt;
    const std::span<const std::uint8_t> commands{loaded_.Commands.data(), loaded_.Commands.size()};
    loop_ = loaded_.Loop ? loaded_.Loop : FindLoop(commands);
    outcome_.Loop = LoopSummary{loop_.has_value(), loop_ ? loop_->StartFrame / 60.0 : 0,
                                loop_ ? loop_->EndFrame / 60.0 : 0};
    if (Settings().Loops == 0) return std::nullopt;
    if (!loop_) {
      outcome_.Warnings.push_back("'" + inputName_ + "': no loop found, so the song is written whole");
      return std::nullopt;
    }
    // The passes are a log of their own, held to what a log may be.
    const std::uint64_t bytes = loop_->EndOffset + std::uint64_t{loop_->EndOffset - loop_->StartOffset} *
                                                       static_cast<std::uint64_t>(Settings().Loops - 1);
    if (bytes > static_cast<std::uint64_t>(std::numeric_limits<std::int32_t>::max())) {
      return Error{ErrorKind::TooLong, "cannot convert '" + inputName_ + "': its loop played " +
                                           std::to_string(Settings().Loops) +
                                           " times would make a log larger than 2 GiB"};
    }
    loaded_.Streams = PlayLoop(loaded_.Streams, *loop_, Settings().Loops);
    // One pass is the log up to the loop's end, read where it is.
    if (Settings().Loops == 1) {
      passEnd_ = loop_->EndOffset;
      return std::nullopt;
    }
    try {
      played_ = PlayLoop(commands, *loop_, Settings().Loops);
    } catch (const std::bad_alloc&) {
      return Error{ErrorKind::OutOfMemory,
                   "cannot convert '" + inputName_ + "': there is not enough memory to play its loop " +
                       std::to_string(Settings().Loops) + " times"};
    }
    return std::nullopt;
  }

  // The commands the scan reads: the log's, or those of the passes asked for.
  std::span<const std::uint8_t> Commands() const {
    if (played_) return *played_;
    return {loaded_.Commands.data(), std::min(loaded_.Commands.size(), passEnd_)};
  }

  std::optional<Error> Scan() {
    const std::span<const std::uint8_t> commands = Commands();
    ScanSplit split;
    split.Threads = request_.ScanThreads;
    if (!played_) split.Scanned = [&](std::span<const std::uint8_t> done) { loaded_.Commands.LetGo(done); };
    const ScanReport scanned = ScanGymLogInPieces(conversion_, commands, split).Report;
    const auto logBytes = static_cast<std::int64_t>(commands.size());
    played_.reset();
    // The input's memory goes back before the file is written.
    loaded_.Commands.clear();
    if (auto failure = ChangedWhileRead(loaded_, inputName_)) return failure;
    if (scanned.IgnoredTrailingBytes > 0) {
      outcome_.Warnings.push_back("'" + inputName_ + "': the log ends inside a command; the last " +
                                  Plural(scanned.IgnoredTrailingBytes, "byte was", "bytes were") + " ignored");
    }
    // A few stray bytes are common in rips; more than 1% suggest a file that is no log at all.
    if (scanned.SkippedBytes * 100 > logBytes) {
      const bool one = scanned.SkippedBytes == 1;
      outcome_.Warnings.push_back("'" + inputName_ + "': " + std::to_string(scanned.SkippedBytes) + " of its " +
                                  std::to_string(logBytes) + " bytes " +
                                  (one ? "is no command and was" : "are no commands and were") + " skipped");
    }
    FinishedTrack finished = conversion_.Finish();
    if (writer_) {
      // Every chunk drained is written before the track's buffers can go.
      if (auto failure = WriteError(writer_->Finish())) return failure;
    }
    if (finished.Fault) return CannotHold(finished.Fault);
    if (!streamed_) {
      track_.TakeScanned(std::move(finished.Track));
      return std::nullopt;
    }
    streamedLength_ = finished.Track.Length();
    return WriteError(written_.Append({finished.Track.Bytes()}));
  }

  std::optional<Error> MergeSampleDrums() {
    if (!SampleDrums()) return std::nullopt;
    dacSamples_.AddStreamedSamples(loaded_.Streams);
    loaded_.Streams = {};
    kit_ = dacSamples_.Finish(conversion_.Frames());
    outcome_.Drums = DrumSummary{kit_.Samples.size(), kit_.Hits.size(), {}};
    if (kit_.Hits.empty()) return std::nullopt;
    if (!streamed_) {
      return CannotHold(track_.Take(midi::MergeTimedEvents(track_.Bytes(), DrumHitEvents(kit_), conversion_.PieceMarks())));
    }
    // The track written whole beside its place, after the room left for its
    // header: read back, merged a stretch at a time, and written over
    // itself. The merged track only adds events, so it covers all the bytes
    // there were.
    midi::ReadBackBytes track;
    midi::WriteResult read =
        written_.ReadBack(midi::kSingleTrackHeadBytes, static_cast<std::size_t>(streamedLength_), track);
    if (!read.Succeeded()) return WriteError(std::move(read));
    const midi::MergedStretches merged =
        midi::MergeTimedEventsInStretches(track.Bytes(), DrumHitEvents(kit_), conversion_.PieceMarks());
    if (merged.Fault) return CannotHold(merged.Fault);
    streamedLength_ = merged.Size();
    return WriteError(written_.WriteAt(midi::kSingleTrackHeadBytes, merged.Blocks()));
  }

  std::optional<Error> MakePsgDrums() {
    if (!Settings().PsgDrums) return std::nullopt;
    // A file of one track plays them on the drum channel itself.
    constexpr int kDrumChannel = 9;
    const int channel = request_.FileLayout == midi::Layout::SingleTrack ? kDrumChannel : kPsgDrumTrackChannel;
    midi::TrackMessages* messages = track_.Messages();
    if (messages == nullptr) return Damaged("its PSG noise cannot be made drums");
    PsgNoiseAsDrums(*messages, conversion_.NoiseStrikes(), channel);
    return std::nullopt;
  }

  // The voices are read from the log before the scan lets its memory go.
  void FindTheVoices() {
    if (!Settings().GmPrograms) return;
    voices_ = ChooseGmPrograms(FindVoicesSideBySide(Commands()));
    outcome_.Voices = VoiceSummary{voices_.Found.Distinct, {}};
  }

  std::optional<Error> GiveGmPrograms() {
    if (!Settings().GmPrograms) return std::nullopt;
    midi::TrackMessages* messages = track_.Messages();
    if (messages == nullptr) return Damaged("it cannot be given programs");
    WithGmPrograms(*messages, voices_, programsSent_);
    return std::nullopt;
  }

  std::optional<Error> StageTheInstruments() {
    if (!request_.ExportInstruments || !Settings().GmPrograms) return std::nullopt;
    return StageInstruments(*request_.ExportInstruments, voices_, request_.Out, stagedInstruments_);
  }

  std::optional<Error> SettleNotes() {
    if (!Settings().SettledNotes) return std::nullopt;
    midi::TrackMessages* messages = track_.Messages();
    if (messages == nullptr) return Damaged("its notes cannot be settled");
    midi::SettleNotes(*messages);
    return std::nullopt;
  }

  void ChooseTheTempo() {
    if (streamed_) return;
    ChosenTempo chosen = ChooseTempo(Settings().Tempo, track_.Bytes());
    if (chosen.NoneFound) {
      outcome_.Warnings.push_back("'" + inputName_ +
                                  "': no steady step stands out in its notes, so it keeps the timing of its frames");
    }
    if (chosen.Map) outcome_.Tempo = TempoSummary{chosen.Bpm, chosen.StepFrames, chosen.Changes, chosen.Finest, chosen.Pickup};
    tempo_ = std::move(chosen.Map);
  }

  std::optional<Error> LayOut() {
    if (streamed_) return std::nullopt;
    // With the song's names, a title given only in Japanese names it too.
    SongTags named = outcome_.Tags;
    if (Settings().SongNames && named.Title.empty()) named.Title = named.TitleJapanese;
    const std::vector<midi::SongText> texts = Settings().SongNames ? SongTexts(named) : std::vector<midi::SongText>{};
    midi::ChannelNames names = ChannelTrackNames();
    if (Settings().PsgDrums) names[kPsgDrumTrackChannel] = "PSG drums";
    // A track of an FM channel says the instrument most heard on it.
    for (std::size_t c = 0; Settings().GmPrograms && c < voices_.MostHeard.size(); ++c) {
      if (voices_.MostHeard[c] >= 0) names[c] += ": " + std::string(ProgramName(voices_.MostHeard[c]));
    }
    std::vector<midi::Marker> markers;
    if (Settings().LoopMarkers && loop_) {
      markers = {{static_cast<std::uint64_t>(loop_->StartFrame), "loopStart"},
                 {static_cast<std::uint64_t>(loop_->EndFrame), "loopEnd"}};
    }
    // In a split file, the track of a channel whose voice changes names the instrument at each change.
    std::array<int, midi::kMidiChannels> changes{};
    for (const ProgramSent& sent : programsSent_) ++changes[static_cast<std::size_t>(sent.Channel)];
    for (const ProgramSent& sent : programsSent_) {
      if (changes[static_cast<std::size_t>(sent.Channel)] < 2) continue;
      markers.push_back({sent.Frame, std::string(ProgramName(sent.Program)), midi::kInstrumentNameMeta, sent.Channel});
    }
    file_ = midi::LayOutFile(request_.FileLayout, track_.Bytes(), SongTrackName(inputName_, named), names,
                             tempo_ ? &*tempo_ : nullptr, texts, Settings().PsgDrums ? kPsgDrumTrackChannel : -1,
                             markers);
    return CannotHold(file_.Fault);
  }

  std::optional<Error> StageSamples() {
    if (!request_.ExportSamples || !SampleDrums()) return std::nullopt;
    return StageKit(*request_.ExportSamples, kit_, request_.Out, staged_);
  }

  // The file in its place: the header of a file written as it was made,
  // else the whole file.
  std::optional<Error> Place() {
    if (streamed_) {
      midi::WriteResult done = written_.WriteAt(0, midi::SingleTrackHead(static_cast<std::int32_t>(streamedLength_)));
      if (done.Succeeded()) done = written_.Commit();
      return WriteError(std::move(done));
    }
    if (!beside_) return Write(request_.Out, file_.Image.Blocks(), outcome_);
    midi::WriteResult done = written_.Append(file_.Image.Blocks());
    if (done.Succeeded()) done = written_.Commit();
    return WriteError(std::move(done));
  }

  // The track a pass reads is no closed track, so that `what` cannot be done.
  std::optional<Error> Damaged(const std::string& what) const {
    return CannotHold({midi::FaultKind::NotATrack, "the converted track is damaged and " + what});
  }

  // The file cannot hold what the conversion made, for the reason `fault`
  // gives; nothing when there is no fault.
  std::optional<Error> CannotHold(const midi::Fault& fault) const {
    switch (fault.Kind) {
      case midi::FaultKind::None:
        return std::nullopt;
      case midi::FaultKind::PauseTooLong:
      case midi::FaultKind::TrackTooLong:
        return Error{ErrorKind::TooLong, "cannot write '" + outputName_ + "': " + fault.Message};
      case midi::FaultKind::NotATrack:
      case midi::FaultKind::DrainFailed:
        break;
    }
    // The track written or read back is not what was made.
    return Error{ErrorKind::Unwritable, "cannot write '" + outputName_ + "': " + fault.Message};
  }

  const Request& request_;
  const Progress& progress_;
  Outcome& outcome_;
  const std::string inputName_;
  const std::string outputName_;
  LoadedLog loaded_;
  std::optional<LogLoop> loop_;
  std::optional<std::vector<std::uint8_t>> played_;
  std::size_t passEnd_ = SIZE_MAX;  // where the commands the scan reads end in the log
  Conversion conversion_;
  DacSampleFollower dacSamples_;
  bool beside_ = false;
  bool streamed_ = false;
  midi::FileBeside written_;
  std::optional<midi::BackgroundWriter> writer_;
  std::uint64_t streamedLength_ = 0;
  PassedTrack track_;
  DrumKit kit_;
  std::optional<midi::TempoMap> tempo_;
  midi::LaidOutFile file_;
  StagedFiles staged_;  // dropped unplaced with the MIDI file on any failure
  GmVoices voices_;
  std::vector<ProgramSent> programsSent_;
  StagedFiles stagedInstruments_;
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
