// A large log scanned in pieces side by side, with the same events as one
// scan from start to end.
//
// The algorithm, in four steps:
//  1. Summarise each stretch: the last write to each register in it and the
//     DAC samples first heard in it (StretchFindings), two parts a piece,
//     learned side by side.
//  2. Combine the findings of the stretches before each piece, in order.
//  3. Scan each piece but the first with a conversion of its own, fed the
//     combined writes again and then the lead-in (the stretch just before
//     the piece): its guess at the state the piece starts in, saved.
//  4. Join the pieces in order: a piece whose saved state has the same
//     future as the state the conversion before it ended in (SameFuture,
//     DacSampleFollower::CanTake) is taken as it is; any other is scanned
//     again where it belongs.
// Both halves of the guess carry the speed: without the writes fed again
// nearly every piece of real rips is scanned again, and so without the lead-in.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>

#include "convert/scan/conversion.h"

namespace velmora::convert {

struct ScanSplit {
  // Pieces scanned at once; 0 takes one for each processor the program may
  // use (its affinity mask, its cgroup's quota), at most 16.
  unsigned Threads = 0;
  // No piece is smaller: a log under twice this is scanned in one piece.
  std::size_t SmallestPiece = std::size_t{4} << 20;
  // The stretch read before each piece, to guess its state.
  std::size_t LeadIn = std::size_t{1} << 20;
  // Told, from any of the threads, of each stretch of about ScannedStep
  // bytes once it is scanned, so that its memory can go: only a piece whose
  // guess failed reads it again.
  std::function<void(std::span<const std::uint8_t>)> Scanned;
  std::size_t ScannedStep = std::size_t{4} << 20;
  // Whether Scanned is also told of each stretch the pieces' guesses are
  // learned from, once learned: the log is then read twice, but never held
  // whole, for a conversion that holds much besides it.
  bool LetGoLearned = false;
};

struct PieceScan {
  ScanReport Report;
  std::size_t Pieces = 1;
  std::size_t Rescanned = 0;  // pieces whose guessed state was wrong
};

// Scans `commands` into `conversion` as ScanGymLog would.
PieceScan ScanGymLogInPieces(Conversion& conversion, std::span<const std::uint8_t> commands,
                              const ScanSplit& split = {});

}  // namespace velmora::convert
