#include "convert/scan/scan_in_pieces.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <exception>
#include <functional>
#include <latch>
#include <optional>
#include <system_error>
#include <thread>
#include <vector>

#include "convert/analysis/dac_sample_follower.h"
#include "convert/commands/gym_commands.h"
#include "convert/scan/register_shadow.h"
#include "threads/side_by_side.h"

namespace velmora::convert {
namespace {

constexpr unsigned kMostThreads = 16;

// Scans `commands` a step at a time, telling `split` of each stretch done,
// so that the log's memory goes as the scan moves on.
ScanReport ScanInSteps(Conversion& conversion, std::span<const std::uint8_t> commands, const ScanSplit& split) {
  const std::size_t stepBytes = std::max<std::size_t>(split.ScannedStep, 8);
  if (!split.Scanned) return conversion.ScanGymLog(commands);
  ScanReport total;
  std::size_t from = 0;
  for (;;) {
    const std::size_t to = std::min(commands.size(), from + stepBytes);
    const ScanReport step = conversion.ScanGymLog(commands.subspan(from, to - from));
    total.SkippedBytes += step.SkippedBytes;
    // A command cut at the step's end is scanned whole with the next step.
    const std::size_t reached = to - static_cast<std::size_t>(step.IgnoredTrailingBytes);
    split.Scanned(commands.subspan(from, reached - from));
    if (to == commands.size() || reached == from) {
      total.IgnoredTrailingBytes = static_cast<std::int64_t>(commands.size() - reached);
      return total;
    }
    from = reached;
  }
}

// A piece scanned by a conversion of its own. Its state is guessed from the
// last write to each register before its lead-in, then from the lead-in;
// with the DAC followed, its follower knows the samples first heard in the
// pieces before it.
struct ScannedPiece {
  std::optional<DacSampleFollower> Follower;
  std::optional<Conversion> Made;
  ScanState Start;
  std::optional<DacSampleFollower::PlayState> FollowerStart;
  ScanReport Report;
};

struct PieceStretches {
  std::span<const std::uint8_t> Shadowed;  // whose writes this part reports for the later pieces
  std::span<const std::uint8_t> LeadIn;
  std::span<const std::uint8_t> Piece;
  std::int64_t ShadowedOffset = 0;
};

// What a stretch of the log tells the pieces after it: the last write to
// each register in it, and the samples first heard in it, which do not
// depend on the samples before. Findings combine in the log's order. A
// piece is learned in two parts, so that the threads that finish first
// take more of them.
struct StretchFindings {
  RegisterShadow Writes;
  std::vector<DacSampleFollower::Head> Heads;

  // These findings, then those of the stretch after.
  void Then(const StretchFindings& later) {
    Writes.Add(later.Writes);
    Heads.insert(Heads.end(), later.Heads.begin(), later.Heads.end());
  }
};
constexpr std::size_t kPartsOfAPiece = 2;

// With the DAC followed, one scan listens for both.
void LearnPart(StretchFindings& part, const Options& options, const PieceStretches& stretches, bool followDac) {
  try {
    if (!followDac) {
      part.Writes = RegisterShadow::Of(stretches.Shadowed, stretches.ShadowedOffset);
      return;
    }
    const std::uint8_t* log = stretches.Shadowed.data() - stretches.ShadowedOffset;
    auto offset = [&](std::span<const std::uint8_t> part) { return static_cast<std::size_t>(part.data() - log); };
    const std::size_t from = offset(stretches.LeadIn), start = offset(stretches.Piece);
    const std::size_t shadowEnd = offset(stretches.Shadowed) + stretches.Shadowed.size();
    const std::size_t end = start + stretches.Piece.size();
    DacSampleFollower learner;
    learner.LearnHeadsOnly();
    Conversion listener(options, Conversion::Piece{});
    listener.FollowDacSamples(learner);
    RegisterShadow noted(from == 0);
    listener.NoteWrites(&noted, log);
    // Up to each place where the listening changes; a command cut there is scanned whole after it.
    std::size_t at = from;
    auto listenTo = [&](std::size_t to) {
      if (to <= at) return;
      const ScanReport report = listener.ListenGymLog({log + at, to - at});
      at = to - static_cast<std::size_t>(report.IgnoredTrailingBytes);
    };
    // Two places change the listening, met in the log's order: where the
    // shadowed writes end, noting stops; where the part starts, the heads
    // heard from there on become its findings.
    struct Change {
      std::size_t At;
      bool StopsNoting;
    };
    std::array<Change, 2> changes{{{shadowEnd, true}, {start, false}}};
    if (start < shadowEnd) std::swap(changes[0], changes[1]);
    for (const Change& change : changes) {
      listenTo(change.At);
      if (change.StopsNoting) {
        listener.NoteWrites(nullptr, log);
      } else {
        listener.StartPiece();
      }
    }
    listenTo(end);
    part.Writes = noted;
    part.Heads = learner.NewHeads();
  } catch (const std::exception&) {
    // Out of memory, most likely: the later pieces guess with less.
  }
}

// The parts every piece but the last is learned in, taken by whichever
// thread is free.
struct LearningParts {
  std::vector<PieceStretches> Stretches;
  std::vector<StretchFindings> Learned;
  std::atomic<std::size_t> Next{0};
  // Told of what each part read once it is learned, so that its memory can
  // go before the pieces are scanned: the scan reads it again.
  std::function<void(std::span<const std::uint8_t>)> Read;

  void Learn(const Options& options, bool followDac) {
    for (std::size_t t = Next++; t < Stretches.size(); t = Next++) {
      LearnPart(Learned[t], options, Stretches[t], followDac);
      if (Read) Read(Spanned(Stretches[t]));
    }
  }

  // The log a part reads: its shadowed writes, its lead-in and its piece.
  static std::span<const std::uint8_t> Spanned(const PieceStretches& part) {
    const std::uint8_t* from = nullptr;
    const std::uint8_t* to = nullptr;
    for (const std::span<const std::uint8_t> read : {part.Shadowed, part.LeadIn, part.Piece}) {
      if (read.empty()) continue;
      from = from == nullptr ? read.data() : std::min(from, read.data());
      to = std::max(to, read.data() + read.size());
    }
    return from == nullptr ? std::span<const std::uint8_t>() : std::span<const std::uint8_t>(from, static_cast<std::size_t>(to - from));
  }
};

void ScanPiece(std::span<ScannedPiece> pieces, LearningParts& parts, std::size_t k, const Options& options,
               const PieceStretches& stretches, const ScanSplit& split, std::latch& learned, bool followDac) {
  ScannedPiece& piece = pieces[k];
  // The room for the piece's events is taken before any piece is scanned:
  // while a scan gives the log's memory back, new memory waits to be mapped.
  try {
    piece.Made.emplace(options, Conversion::Piece{}).ReserveFor(stretches.Piece.size() / 4);
  } catch (const std::exception&) {
    piece.Made.reset();
  }
  parts.Learn(options, followDac);
  learned.count_down();
  learned.wait();
  try {
    StretchFindings before;
    for (std::size_t j = 0; j < k * kPartsOfAPiece; ++j) before.Then(parts.Learned[j]);
    Conversion& made = piece.Made ? *piece.Made : piece.Made.emplace(options, Conversion::Piece{});
    if (followDac) {
      DacSampleFollower& follower = piece.Follower.emplace();
      follower.KnowHeads(before.Heads);
      made.FollowDacSamples(follower);
    }
    const std::vector<std::uint8_t> writes = before.Writes.Commands();
    made.ScanGymLog(writes);
    made.ScanGymLog(stretches.LeadIn);
    made.StartPiece();
    piece.Start = made.State();
    if (followDac) piece.FollowerStart = piece.Follower->State();
    piece.Report = ScanInSteps(made, stretches.Piece, split);
  } catch (const std::exception&) {
    // Out of memory, most likely: the piece is scanned again where it belongs.
    piece.Made.reset();
  }
}

}  // namespace

PieceScan ScanGymLogInPieces(Conversion& conversion, std::span<const std::uint8_t> commands,
                              const ScanSplit& split) {
  const unsigned threads =
      split.Threads != 0 ? split.Threads : std::clamp(threads::UsableProcessors(), 1u, kMostThreads);
  const std::size_t smallest = std::max<std::size_t>(split.SmallestPiece, 1);
  const std::size_t count = std::min<std::size_t>(threads, commands.size() / smallest);
  if (count < 2) return {conversion.ScanGymLog(commands)};

  // A piece starts after a frame end; a start read out of step with the
  // commands is caught when the pieces are joined.
  std::vector<std::size_t> starts{0};
  for (std::size_t k = 1; k < count; ++k) starts.push_back(std::max(starts.back(), NextFrameStart(commands, k * commands.size() / count)));
  starts.push_back(commands.size());
  auto stretch = [&](std::size_t from, std::size_t to) { return commands.subspan(from, to - from); };

  // Each lead-in starts where the stretch whose writes are shadowed ends.
  std::vector<std::size_t> leadIns{0};
  for (std::size_t k = 1; k < count; ++k) {
    const std::size_t from = NextFrameStart(commands, starts[k] - std::min(starts[k], split.LeadIn));
    leadIns.push_back(std::clamp(from, leadIns.back(), starts[k]));
  }
  leadIns.push_back(commands.size());

  // The last piece's writes and samples are wanted by none. Each other is
  // learned in two parts, halved at a frame, the second with a lead-in of
  // its own and its writes from there.
  LearningParts parts;
  for (std::size_t k = 0; k + 1 < count; ++k) {
    const std::size_t middle = std::clamp(NextFrameStart(commands, starts[k] + (starts[k + 1] - starts[k]) / 2), starts[k],
                                          starts[k + 1]);
    // The second part's writes start no later than the next piece's, so no
    // two parts report the same writes.
    const std::size_t secondLeadIn = std::clamp(NextFrameStart(commands, middle - std::min(middle, split.LeadIn)),
                                                leadIns[k], std::min(middle, leadIns[k + 1]));
    parts.Stretches.push_back({stretch(leadIns[k], secondLeadIn), stretch(leadIns[k], starts[k]),
                               stretch(starts[k], middle), static_cast<std::int64_t>(leadIns[k])});
    parts.Stretches.push_back({stretch(secondLeadIn, leadIns[k + 1]), stretch(secondLeadIn, middle),
                               stretch(middle, starts[k + 1]), static_cast<std::int64_t>(secondLeadIn)});
  }
  parts.Learned.resize(parts.Stretches.size());
  if (split.LetGoLearned) parts.Read = split.Scanned;

  // With the DAC followed, the follower's finds are joined with the events.
  const bool followDac = conversion.DacSamples() != nullptr;
  std::vector<ScannedPiece> pieces(count);
  std::latch learned(static_cast<std::ptrdiff_t>(count));
  std::vector<std::jthread> workers;
  workers.reserve(count - 1);
  for (std::size_t k = 1; k < count; ++k) {
    const PieceStretches stretches{{}, stretch(leadIns[k], starts[k]), stretch(starts[k], starts[k + 1]), 0};
    try {
      workers.emplace_back(ScanPiece, std::span<ScannedPiece>(pieces), std::ref(parts), k,
                           std::cref(conversion.MadeWith()), stretches, std::cref(split), std::ref(learned), followDac);
    } catch (const std::system_error&) {
      // No more threads: the pieces left are scanned where they belong,
      // and the workers started must not wait for them.
      learned.count_down(static_cast<std::ptrdiff_t>(count - k));
      break;
    }
  }
  parts.Learn(conversion.MadeWith(), followDac);
  learned.count_down();

  PieceScan scan{ScanInSteps(conversion, stretch(0, starts[1]), split), count};
  ScanReport& total = scan.Report;
  for (std::size_t k = 1; k < count; ++k) {
    if (k - 1 < workers.size()) workers[k - 1].join();
    ScannedPiece& piece = pieces[k];
    // The scan so far stopped short of the piece if the piece's start fell
    // inside a command.
    const std::size_t reached = starts[k] - static_cast<std::size_t>(total.IgnoredTrailingBytes);
    const bool follows =
        reached == starts[k] && piece.Made && SameFuture(piece.Start, conversion.State()) &&
        (!followDac || (piece.FollowerStart && conversion.DacSamples()->CanTake(*piece.FollowerStart, conversion.Frames()))) &&
        conversion.TakePiece(*piece.Made);
    ScanReport report = piece.Report;
    if (!follows) {
      report = ScanInSteps(conversion, stretch(reached, starts[k + 1]), split);
      ++scan.Rescanned;
    }
    total.SkippedBytes += report.SkippedBytes;
    total.IgnoredTrailingBytes = report.IgnoredTrailingBytes;
    piece.Made.reset();
    piece.Follower.reset();
  }
  return scan;
}

}  // namespace velmora::convert
