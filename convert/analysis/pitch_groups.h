// Telling the pitches of one DAC sample apart: a driver plays a tom or a
// timpani at a few distinct rates, while its write counts also wander a
// little from play to play.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

namespace velmora::convert {

struct PlayedRate {
  int Content = -1;  // which distinct sample; -1 for none
  double RateHz = 0;
  bool Known = false;  // measured over whole frames, not guessed from a short play
  std::int64_t Frame = 0;
};

struct PitchGroup {
  int Content = 0;
  double RateHz = 0;  // the median rate of its plays
  std::int64_t FirstFrame = 0;
};

// The rates of each content grouped where they lie close together; at most
// `limit` groups in all, the closest of one content joined first.
std::vector<PitchGroup> GroupByRate(std::span<const PlayedRate> plays, std::size_t contents, std::size_t limit);

// The group of `content` nearest in rate, or -1 when it has none.
int GroupOfHit(const std::vector<PitchGroup>& groups, int content, double rateHz);

}  // namespace velmora::convert
