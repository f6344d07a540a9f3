// A large log scanned in pieces side by side, with the same events as one
// scan from start to end.
//
// Each piece but the first is scanned by a conversion of its own, which
// first reads the stretch of log before the piece to guess the state the
// piece starts in. When the pieces are joined in order, a piece whose guess
// was the true state (the state the conversion before it ended in) is taken
// as it is; any other piece is scanned again where it belongs.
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
