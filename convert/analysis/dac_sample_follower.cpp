#include "convert/analysis/dac_sample_follower.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numeric>

#include "convert/analysis/drum_keys.h"
#include "convert/analysis/pitch_groups.h"
#include "convert/analysis/sample_sound.h"

namespace velmora::convert {
namespace {

constexpr std::uint64_t kHashBase = 0x100000001B3ull;

constexpr std::uint64_t HashBasePower(int power) {
  std::uint64_t result = 1;
  for (int i = 0; i < power; ++i) result *= kHashBase;
  return result;
}

// The factor of the byte that leaves the window.
constexpr std::uint64_t kLeavingFactor = HashBasePower(DacSampleFollower::kHeadLength);

std::uint64_t HashOf(const std::uint8_t* bytes, int count) {
  std::uint64_t hash = 0;
  for (int i = 0; i < count; ++i) hash = hash * kHashBase + bytes[i];
  return hash;
}

// A play quieter than this from its lowest to its highest level is no hit:
// the tail of a sample after a held level, or a driver's idle wobble.
constexpr int kQuietestSpan = 24;
// A head spanning fewer levels than this would be found again in any quiet stretch.
constexpr int kFlattestHead = 8;
// Rates this close are one pitch: drivers' write counts wander a little from frame to frame.
constexpr double kSameRate = 0.03;
// Frames whose write counts set a hit's rate.
constexpr std::size_t kCountedFrames = 64;

// A head made of one or two levels would be found again in any quiet stretch.
bool MarksARestart(const std::uint8_t* head) {
  const auto [low, high] = std::minmax_element(head, head + DacSampleFollower::kHeadLength);
  return *high - *low >= kFlattestHead;
}

int PeakOf(std::uint8_t low, std::uint8_t high) { return std::max(high - 0x80, 0x80 - low); }

double Median(std::vector<int> counts) {
  std::nth_element(counts.begin(), counts.begin() + static_cast<std::ptrdiff_t>(counts.size() / 2), counts.end());
  return counts[counts.size() / 2];
}

}  // namespace

void DacSampleFollower::Enable(std::int64_t, bool on) {
  EndHit();
  runLength_ = 0;
  enabled_ = on;
}

void DacSampleFollower::Follow(std::int64_t frame, std::uint8_t level) {
  // A frame with no write at all is a pause.
  if (hit_.Active && frame > lastWriteFrame_ + 1) EndHit();
  lastWriteFrame_ = frame;
  if (level == runLevel_) {
    if (++runLength_ == kHeldWrites && Silent(level)) {
      if (!hit_.Active) return;
      // The level held: the hit ended where the run began.
      const std::int64_t kept = std::max<std::int64_t>(hit_.Count - (kHeldWrites - 1), 0);
      hit_.Count = kept;
      if (static_cast<std::int64_t>(hit_.Bytes.size()) > kept) hit_.Bytes.resize(static_cast<std::size_t>(kept));
      hit_.LastFrame = frameBeforeRun_;
      EndHit();
      return;
    }
  } else {
    runLevel_ = level;
    runLength_ = 1;
    frameBeforeRun_ = hit_.Active ? hit_.LastFrame : frame;
  }
  if (!hit_.Active) StartHit(frame);
  Append(frame, level);
}

void DacSampleFollower::StartHit(std::int64_t frame) {
  std::vector<int> counts = std::move(hit_.FrameCounts);
  std::vector<std::uint8_t> bytes = std::move(hit_.Bytes);
  counts.clear();
  bytes.clear();
  hit_ = Hit{};
  hit_.FrameCounts = std::move(counts);
  hit_.Bytes = std::move(bytes);
  hit_.Active = true;
  hit_.StartFrame = hit_.LastFrame = frame;
  windowAt_ = 0;
  windowHash_ = 0;
}

void DacSampleFollower::Absorb(std::int64_t frame, std::uint8_t level) {
  Hit& hit = hit_;
  if (frame != hit.LastFrame) {
    if (hit.LastFrame == hit.StartFrame) {
      hit.FirstFrameWrites = hit.WritesThisFrame;
    } else if (hit.FrameCounts.size() < kCountedFrames) {
      hit.FrameCounts.push_back(hit.WritesThisFrame);
    }
    hit.WritesThisFrame = 0;
    hit.LastFrame = frame;
  }
  ++hit.WritesThisFrame;
  ++hit.Count;
  hit.Low = std::min(hit.Low, level);
  hit.High = std::max(hit.High, level);
  const int side = level >= 0x82 ? 1 : level <= 0x7E ? -1 : 0;
  if (side != 0) {
    if (hit.Side != 0 && side != hit.Side) ++hit.Crossings;
    hit.Side = side;
  }
  if (hit.Bytes.size() < kKeptBytes) hit.Bytes.push_back(level);
  if (hit.HeadLength < kHeadLength) {
    hit.Head[static_cast<std::size_t>(hit.HeadLength++)] = level;
    if (hit.HeadLength == kHeadLength && hit.Content < 0) hit.Content = ContentOf(hit.Head.data());
  }
}

void DacSampleFollower::Append(std::int64_t frame, std::uint8_t level) {
  Absorb(frame, level);
  const auto at = static_cast<std::size_t>(windowAt_);
  const std::uint8_t leaving = window_[at];
  leavingFrame_ = windowFrames_[at];
  window_[at] = level;
  windowFrames_[at] = frame;
  windowAt_ = (windowAt_ + 1) % kHeadLength;
  windowHash_ = windowHash_ * kHashBase + level - (hit_.Count > kHeadLength ? leaving * kLeavingFactor : 0);
  if (hit_.Count > kHeadLength) {
    const int restarted = RestartAt();
    if (restarted >= 0) Restart(restarted);
  }
}

int DacSampleFollower::RestartAt() const {
  for (std::size_t slot = windowHash_ % contentSlots_.size();; slot = (slot + 1) % contentSlots_.size()) {
    const int index = contentSlots_[slot] - 1;
    if (index < 0) return -1;
    const Content& content = contents_[static_cast<std::size_t>(index)];
    if (content.Hash != windowHash_) continue;
    // The window's oldest byte is at windowAt_.
    bool same = true;
    for (int i = 0; i < kHeadLength && same; ++i) {
      same = window_[static_cast<std::size_t>((windowAt_ + i) % kHeadLength)] == content.Head[static_cast<std::size_t>(i)];
    }
    if (same) return index;
  }
}

void DacSampleFollower::Restart(int content) {
  // The window's writes open the new play; the hit before ends just ahead of them.
  std::array<std::uint8_t, kHeadLength> bytes{};
  std::array<std::int64_t, kHeadLength> frames{};
  for (int i = 0; i < kHeadLength; ++i) {
    const auto from = static_cast<std::size_t>((windowAt_ + i) % kHeadLength);
    bytes[static_cast<std::size_t>(i)] = window_[from];
    frames[static_cast<std::size_t>(i)] = windowFrames_[from];
  }
  const std::int64_t kept = hit_.Count - kHeadLength;
  hit_.Count = kept;
  if (static_cast<std::int64_t>(hit_.Bytes.size()) > kept) hit_.Bytes.resize(static_cast<std::size_t>(kept));
  hit_.LastFrame = leavingFrame_;
  EndHit();
  StartHit(frames[0]);
  hit_.Content = content;
  for (int i = 0; i < kHeadLength; ++i) {
    Absorb(frames[static_cast<std::size_t>(i)], bytes[static_cast<std::size_t>(i)]);
    window_[static_cast<std::size_t>(i)] = bytes[static_cast<std::size_t>(i)];
    windowFrames_[static_cast<std::size_t>(i)] = frames[static_cast<std::size_t>(i)];
  }
  windowAt_ = 0;
  windowHash_ = contents_[static_cast<std::size_t>(content)].Hash;
}

int DacSampleFollower::ContentOf(const std::uint8_t* head) {
  for (std::size_t i = 0; i < contents_.size(); ++i) {
    if (std::memcmp(contents_[i].Head.data(), head, kHeadLength) == 0) return static_cast<int>(i);
  }
  if (contents_.size() >= kKitLimit) return -1;
  Content content;
  std::memcpy(content.Head.data(), head, kHeadLength);
  content.Hash = HashOf(head, kHeadLength);
  const int index = static_cast<int>(contents_.size());
  contents_.push_back(content);
  if (MarksARestart(head)) {
    std::size_t slot = content.Hash % contentSlots_.size();
    while (contentSlots_[slot] != 0) slot = (slot + 1) % contentSlots_.size();
    contentSlots_[slot] = static_cast<std::uint8_t>(index + 1);
  }
  return index;
}

void DacSampleFollower::EndHit() {
  if (!hit_.Active) return;
  hit_.Active = false;
  if (hit_.Count < kHeadLength || hit_.High - hit_.Low < kQuietestSpan) return;
  // The rate is the writes of its whole frames; a play of two frames or
  // less has none, and its fuller end stands in.
  const bool known = !hit_.FrameCounts.empty();
  const double perFrame = known ? Median(hit_.FrameCounts)
                                : std::max(hit_.LastFrame == hit_.StartFrame ? hit_.WritesThisFrame
                                                                             : hit_.FirstFrameWrites,
                                           hit_.WritesThisFrame);
  Found found;
  found.Hit.Frame = hit_.StartFrame;
  found.Hit.EndFrame = hit_.LastFrame + 1;
  found.Hit.Peak = PeakOf(hit_.Low, hit_.High);
  found.Content = hit_.Content;
  found.RateKnown = known;
  found.Sound.RateHz = perFrame * 60;
  found.Sound.Seconds = static_cast<double>(hit_.Count) / found.Sound.RateHz;
  found.Sound.CrossingsHz = static_cast<double>(hit_.Crossings) / found.Sound.Seconds;
  found.Sound.Peak = found.Hit.Peak;
  Keep(found.Content, hit_.Bytes);
  found_.push_back(found);
}

void DacSampleFollower::Keep(int content, std::span<const std::uint8_t> bytes) {
  if (content < 0) return;
  std::vector<std::uint8_t>& kept = contents_[static_cast<std::size_t>(content)].Bytes;
  if (bytes.size() > kept.size()) kept.assign(bytes.begin(), bytes.end());
}

void DacSampleFollower::AddStreamedSamples(const DacStreams& streams) {
  for (const StreamedSample& play : streams.Plays) {
    if (play.Length < kHeadLength || play.RateHz <= 0) continue;
    const std::span<const std::uint8_t> bytes(streams.Bank.data() + play.Offset, play.Length);
    const auto [low, high] = std::minmax_element(bytes.begin(), bytes.end());
    if (*high - *low < kQuietestSpan) continue;
    Found found;
    found.Hit.Frame = play.Frame;
    found.Hit.EndFrame = play.EndFrame;
    found.Hit.Peak = PeakOf(*low, *high);
    found.Content = ContentOf(bytes.data());
    found.RateKnown = true;
    found.Sound = MeasureSampleSound(bytes, play.RateHz, false);
    Keep(found.Content, bytes.first(std::min<std::size_t>(bytes.size(), kKeptBytes)));
    found_.push_back(found);
  }
}

DrumKit DacSampleFollower::Finish(std::int64_t endFrame) {
  EndHit();
  DrumKit kit;
  std::stable_sort(found_.begin(), found_.end(), [](const Found& a, const Found& b) { return a.Hit.Frame < b.Hit.Frame; });
  std::vector<PlayedRate> rates;
  rates.reserve(found_.size());
  for (const Found& found : found_) rates.push_back({found.Content, found.Sound.RateHz, found.RateKnown, found.Hit.Frame});
  const std::vector<PitchGroup> groups = GroupByRate(rates, contents_.size(), kKitLimit);
  if (groups.empty()) return kit;
  // The kit in the order first heard.
  std::vector<std::size_t> order(groups.size());
  std::iota(order.begin(), order.end(), 0);
  std::stable_sort(order.begin(), order.end(),
                   [&](std::size_t a, std::size_t b) { return groups[a].FirstFrame < groups[b].FirstFrame; });
  std::vector<int> place(groups.size());
  for (std::size_t i = 0; i < order.size(); ++i) {
    const PitchGroup& group = groups[order[i]];
    place[order[i]] = static_cast<int>(i);
    KitSample sample;
    sample.RateHz = group.RateHz;
    sample.Content = group.Content;
    sample.Bytes = contents_[static_cast<std::size_t>(group.Content)].Bytes;
    sample.Sound = MeasureSampleSound(sample.Bytes, sample.RateHz, true);
    kit.Samples.push_back(std::move(sample));
  }
  for (std::size_t i = 0; i < found_.size(); ++i) {
    const Found& found = found_[i];
    DrumHit hit = found.Hit;
    hit.EndFrame = std::min(hit.EndFrame, std::max(endFrame, hit.Frame + 1));
    const int group = GroupOfHit(groups, found.Content, found.Sound.RateHz);
    hit.Sample = group >= 0 ? place[static_cast<std::size_t>(group)] : ClosestSample(kit.Samples, found.Sound);
    ++kit.Samples[static_cast<std::size_t>(hit.Sample)].Hits;
    kit.Hits.push_back(hit);
  }
  AssignDrumKeys(kit.Samples);
  return kit;
}

}  // namespace velmora::convert
