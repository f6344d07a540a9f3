// Following the song's grid bar by bar and starting a new segment where the
// music's own step changes, in time linear in the onsets: each window of
// bars is counted once, and searched only where the grid stops holding it.
#pragma once

#include <span>
#include <vector>

#include "convert/analysis/tempo_finder.h"

namespace velmora::convert {

// `onsets` ascending; `opening` the song's first segment; `linesPerQuarter`
// the written lines a quarter (8 for 32nds, 6 for triplets).
std::vector<GridSegment> FollowSegments(std::span<const double> onsets, const GridSegment& opening, int linesPerQuarter);

}  // namespace velmora::convert
