#include "convert/analysis/pitch_groups.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <map>

namespace velmora::convert {
namespace {

// Rates further apart than this are two pitches: a semitone is about 6%.
constexpr double kPitchStep = 1.06;
// A pitch heard this rarely, against the sample's other plays, is a driver's
// timing hiccup rather than a note: it joins its nearest neighbour.
constexpr double kRarestShare = 0.05;
constexpr std::size_t kFewestPlays = 2;

struct Cluster {
  int Content = 0;
  std::vector<double> Rates;  // ascending
  std::int64_t FirstFrame = std::numeric_limits<std::int64_t>::max();
};

// Of rates kept in ascending order.
double MedianOf(const std::vector<double>& rates) { return rates[rates.size() / 2]; }

void Join(std::vector<Cluster>& clusters, std::size_t into, std::size_t from) {
  clusters[into].Rates.insert(clusters[into].Rates.end(), clusters[from].Rates.begin(), clusters[from].Rates.end());
  std::sort(clusters[into].Rates.begin(), clusters[into].Rates.end());
  clusters[into].FirstFrame = std::min(clusters[into].FirstFrame, clusters[from].FirstFrame);
  clusters.erase(clusters.begin() + static_cast<std::ptrdiff_t>(from));
}

// Joins the rare pitches among the last clusters, those of `content`.
void JoinRarePitches(std::vector<Cluster>& clusters, int content, std::size_t plays) {
  const auto rare = std::max<std::size_t>(kFewestPlays, static_cast<std::size_t>(std::ceil(kRarestShare * static_cast<double>(plays))));
  for (;;) {
    std::size_t first = clusters.size();
    while (first > 0 && clusters[first - 1].Content == content) --first;
    if (clusters.size() - first < 2) return;
    std::size_t rarest = first;
    for (std::size_t i = first; i < clusters.size(); ++i) {
      if (clusters[i].Rates.size() < clusters[rarest].Rates.size()) rarest = i;
    }
    if (clusters[rarest].Rates.size() >= rare) return;
    // Into the neighbour closer in rate.
    std::size_t into = rarest == first ? rarest + 1 : rarest - 1;
    if (rarest != first && rarest + 1 < clusters.size() &&
        clusters[rarest + 1].Rates.front() / clusters[rarest].Rates.back() <
            clusters[rarest].Rates.front() / clusters[rarest - 1].Rates.back()) {
      into = rarest + 1;
    }
    if (into < rarest) {
      Join(clusters, into, rarest);
    } else {
      Join(clusters, rarest, into);
    }
  }
}

}  // namespace

void PlayedRates::Add(const PlayedRate& play) {
  if (play.Content < 0 || static_cast<std::size_t>(play.Content) >= known_.size()) return;
  if (last_ == nullptr || play.Content != lastContent_ || play.Known != lastKnown_ || play.RateHz != lastRate_) {
    last_ = &(play.Known ? known_ : guessed_)[static_cast<std::size_t>(play.Content)][play.RateHz];
    lastContent_ = play.Content;
    lastKnown_ = play.Known;
    lastRate_ = play.RateHz;
  }
  ++last_->Plays;
  last_->FirstFrame = std::min(last_->FirstFrame, play.Frame);
}

std::vector<PitchGroup> GroupByRate(std::span<const PlayedRate> plays, std::size_t contents, std::size_t limit) {
  PlayedRates rates(contents);
  for (const PlayedRate& play : plays) rates.Add(play);
  return rates.Groups(limit);
}

std::vector<PitchGroup> PlayedRates::Groups(std::size_t limit) {
  const std::size_t contents = known_.size();
  last_ = nullptr;
  std::vector<Cluster> clusters;
  for (std::size_t c = 0; c < contents; ++c) {
    // A content heard only in short plays is one group at their median rate.
    std::map<double, Heard>& rates = known_[c].empty() ? guessed_[c] : known_[c];
    if (rates.empty()) continue;
    std::size_t count = 0;
    double previous = 0;
    for (const auto& [rate, heard] : rates) {
      if (count == 0 || rate > previous * kPitchStep) {
        clusters.push_back(Cluster{static_cast<int>(c), {}, std::numeric_limits<std::int64_t>::max()});
      }
      clusters.back().Rates.insert(clusters.back().Rates.end(), heard.Plays, rate);
      clusters.back().FirstFrame = std::min(clusters.back().FirstFrame, heard.FirstFrame);
      count += heard.Plays;
      previous = rate;
    }
    // The rates of short plays are rough: of those, only a pitch heard once
    // joins its neighbour, whatever its share.
    const bool rough = &rates == &guessed_[c];
    if (rough) guessed_[c].clear();
    JoinRarePitches(clusters, static_cast<int>(c), rough ? 0 : count);
  }
  // Too many pitches in all: the two closest neighbours of one content become one.
  while (clusters.size() > limit) {
    std::size_t join = clusters.size();
    double closest = std::numeric_limits<double>::max();
    for (std::size_t i = 0; i + 1 < clusters.size(); ++i) {
      if (clusters[i].Content != clusters[i + 1].Content) continue;
      const double ratio = clusters[i + 1].Rates.front() / clusters[i].Rates.back();
      if (ratio < closest) {
        closest = ratio;
        join = i;
      }
    }
    if (join == clusters.size()) break;
    Join(clusters, join, join + 1);
  }
  std::vector<PitchGroup> groups;
  groups.reserve(clusters.size());
  for (const Cluster& cluster : clusters) groups.push_back({cluster.Content, MedianOf(cluster.Rates), cluster.FirstFrame});
  // Short plays of a content with known pitches join the nearest; they may be heard first.
  for (std::size_t c = 0; c < contents; ++c) {
    for (const auto& [rate, heard] : guessed_[c]) {
      const int group = GroupOfHit(groups, static_cast<int>(c), rate);
      if (group >= 0) {
        groups[static_cast<std::size_t>(group)].FirstFrame =
            std::min(groups[static_cast<std::size_t>(group)].FirstFrame, heard.FirstFrame);
      }
    }
  }
  return groups;
}

int GroupOfHit(const std::vector<PitchGroup>& groups, int content, double rateHz) {
  int nearest = -1;
  double nearestDistance = 0;
  for (std::size_t i = 0; i < groups.size(); ++i) {
    if (groups[i].Content != content) continue;
    const double distance = std::abs(std::log(rateHz / groups[i].RateHz));
    if (nearest < 0 || distance < nearestDistance) {
      nearest = static_cast<int>(i);
      nearestDistance = distance;
    }
  }
  return nearest;
}

}  // namespace velmora::convert
