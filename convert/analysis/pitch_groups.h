// Telling the pitches of one DAC sample apart: a driver plays a tom or a
// timpani at a few distinct rates, while its write counts also wander a
// little from play to play.
#pragma once

#include <cstdint>
#include <limits>
#include <map>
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

// The rates each content was played at: a song plays each sample at a few
// rates, many times over, so each rate is kept once, with how often and how
// early it was heard.
class PlayedRates {
 public:
  explicit PlayedRates(std::size_t contents) : known_(contents), guessed_(contents) {}

  void Add(const PlayedRate& play);
  // The rates of each content grouped where they lie close together; at
  // most `limit` groups in all, the closest of one content joined first.
  // The tally is spent afterwards.
  std::vector<PitchGroup> Groups(std::size_t limit);

 private:
  struct Heard {
    std::size_t Plays = 0;
    std::int64_t FirstFrame = std::numeric_limits<std::int64_t>::max();
  };
  std::vector<std::map<double, Heard>> known_, guessed_;
  // The rate added last, which the next play most often repeats.
  Heard* last_ = nullptr;
  int lastContent_ = -1;
  bool lastKnown_ = false;
  double lastRate_ = 0;
};

std::vector<PitchGroup> GroupByRate(std::span<const PlayedRate> plays, std::size_t contents, std::size_t limit);

// The group of `content` nearest in rate, or -1 when it has none.
int GroupOfHit(const std::vector<PitchGroup>& groups, int content, double rateHz);

}  // namespace velmora::convert
