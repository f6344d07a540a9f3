#include "convert/analysis/dac_sample_follower.h"

#include <algorithm>
#include <bit>
#include <limits>
#include <cmath>
#include <cstring>
#include <numeric>

#include "convert/analysis/drum_keys.h"
#include "convert/analysis/pitch_groups.h"
#include "convert/analysis/sample_sound.h"
#include "convert/commands/write_runs.h"
#include "convert/analysis/voice_sound.h"
#include "threads/side_by_side.h"

namespace velmora::convert {
namespace {

// A play quieter than this from its lowest to its highest level is no hit:
// the tail of a sample after a held level, or a driver's idle wobble.
constexpr int kQuietestSpan = 24;
// A head spanning fewer levels than this would be found again in any quiet stretch.
constexpr int kFlattestHead = 8;
// Frames whose write counts set a hit's rate.
constexpr std::size_t kCountedFrames = 64;
// The bytes a hit that found the kit full keeps, to measure its sound by.
constexpr std::int64_t kSoundPrefix = 256;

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

[[gnu::always_inline]] inline std::uint64_t DacSampleFollower::BackToBackLevels(const std::uint8_t* at,
                                                                                std::uint64_t& misses) {
  std::uint64_t levels = 0;
  for (int i = 0; i < kBlock / 2; ++i) {
    const std::uint64_t word = LoadWord(at + 6 * i);
    misses |= (word & kDacPairMask) ^ kDacPair;
    levels |= ((word >> 16 & 0xFF) | (word >> 32 & 0xFF00)) << (16 * i);
  }
  return levels;
}

const std::uint8_t* DacSampleFollower::SkimPlay(const std::uint8_t* at, const std::uint8_t* end) {
  // Only the commands and the registers are compared: the levels are left out.
  constexpr WriteBlockWords kDacWrites = BlockOfWrites(kDacSample, kDacSample);
  // A block that starts and ends on one level may hold a level held long.
  while (end - at >= 3 * kBlock && IsBlockOfWrites(at, kDacWrites) && at[2] != at[3 * kBlock - 1]) at += 3 * kBlock;
  return at;
}

[[gnu::always_inline]] inline const std::uint8_t* DacSampleFollower::TakeBlock(const std::uint8_t* at, const std::uint8_t* end,
                                                 const std::array<bool, 256>& stops, std::uint64_t& block) {
  // Back to back, 01 2A xx 01 2A xx, two writes to a word.
  if (end - at >= 3 * kBlock + 2) {
    std::uint64_t misses = 0;
    const std::uint64_t levels = BackToBackLevels(at, misses);
    if (misses == 0) {
      block = levels;
      return at + 3 * kBlock;
    }
  }
  // Each with one write of no interest after it, 01 2A xx 01 27 yy.
  if (end - at >= 6 * kBlock + 2) {
    std::uint64_t levels = 0;
    bool all = true;
    for (int i = 0; i < kBlock && all; ++i) {
      const std::uint8_t* write = at + 6 * i;
      all = IsDacWrite(write, 6) && IsFmWrite(write[3]) && !stops[write[4]];
      levels |= static_cast<std::uint64_t>(write[2]) << (8 * i);
    }
    if (all) {
      block = levels;
      return at + 6 * kBlock;
    }
  }
  return nullptr;
}

const std::uint8_t* DacSampleFollower::FollowWrites(std::int64_t frame, const std::uint8_t* at,
                                                    const std::uint8_t* end, const std::array<bool, 256>& stops) {
  // Whether another DAC write follows, once the YM2612 writes that matter
  // to nobody are passed over: some drivers write a timer register between
  // every two samples.
  auto dacWrite = [end, &stops](const std::uint8_t*& p) {
    while (end - p >= 3 && IsFmWrite(p[0]) && !stops[p[1]]) p += 3;
    return IsDacWrite(p, end - p);
  };
  if (!play_.Enabled) {
    do at += 3;
    while (dacWrite(at));
    return at;
  }
  EnterFrame(frame);
  play_.LastWriteFrame = frame;
  // Learning heads only, no head is looked for inside a play, so a play's
  // writes need reading only where a level may be held long.
  const bool skim = headsOnly_ && contents_.empty();
  // After a block that must be taken write by write, the writes of a block:
  // the next blocks would hold the same window or run.
  int alone = 0;
  for (;;) {
    // Drums run by the hundred writes a frame. Inside a play whose head is
    // known, with nothing to keep, a block of writes is taken at a time,
    // where one at a time would do nothing but store them: no level held
    // long enough to end the play, no window that may hold a head.
    if (alone == 0 && play_.Playing.Active && play_.Playing.Count >= kHeadLength && play_.Waiting.Content < 0) {
      // Blocks up to the end of the bytes kept, then to the end of the play.
      const bool storing = play_.Playing.Count < play_.Playing.StoreTo;
      const std::int64_t until = storing ? play_.Playing.StoreTo : std::numeric_limits<std::int64_t>::max();
      // The counters in locals: the stores into the recent writes are bytes,
      // which the compiler must otherwise assume overwrite them.
      std::int64_t count = play_.Playing.Count;
      int inFrame = play_.Playing.WritesThisFrame;
      HeldRun run{play_.RunLevel, play_.RunLength, play_.RunStart};
      std::uint64_t window = play_.Window;
      while (count + kBlock <= until) {
        if (skim && run.Length < kHeldWrites - kBlock) {
          const std::uint8_t* skimmed = SkimPlay(at, end);
          if (skimmed != at) {
            const std::int64_t writes = (skimmed - at) / 3;
            count += writes;
            inFrame += static_cast<int>(writes);
            at = skimmed;
            std::uint64_t misses = 0;
            window = BackToBackLevels(at - 3 * kBlock, misses);
            StoreRecent(count - kBlock, window);
            run = RunAfter(window, run, count);
          }
        }
        std::uint64_t block = 0;
        const std::uint8_t* after = TakeBlock(at, end, stops, block);
        if (after == nullptr) break;
        if (HoldsLongRun(block, run) || (!skim && AnyWindowInFilter(window, block))) {
          alone = kBlock;
          break;
        }
        at = after;
        StoreRecent(count, block);
        if (storing) StoreBytes(block);
        count += kBlock;
        inFrame += kBlock;
        run = RunAfter(block, run, count);
        window = block;
      }
      play_.Playing.Count = count;
      play_.Playing.WritesThisFrame = inFrame;
      play_.RunLevel = run.Level;
      play_.RunLength = run.Length;
      play_.RunStart = run.Start;
      play_.Window = window;
    }
    if (!dacWrite(at)) break;
    Step(frame, at[2]);
    at += 3;
    if (alone > 0) --alone;
  }
  return at;
}

DacSampleFollower::HeldRun DacSampleFollower::RunAfter(std::uint64_t block, const HeldRun& run, std::int64_t count) {
  const std::uint64_t last = block >> 56;
  const std::uint64_t differs = block ^ (last * 0x0101010101010101ull);
  if (differs == 0 && last == run.Level) return {run.Level, run.Length + kBlock, run.Start};
  // The earliest write is the lowest byte: the run is the top bytes equal to the last.
  const int held = differs == 0 ? kBlock : std::countl_zero(differs) / 8;
  return {static_cast<std::uint8_t>(last), held, count - held};
}

bool DacSampleFollower::HoldsLongRun(std::uint64_t block, const HeldRun& run) {
  if (!Silent(run.Level)) return false;
  const std::uint64_t differs = block ^ (run.Level * 0x0101010101010101ull);
  const int lead = differs == 0 ? kBlock : std::countr_zero(differs) / 8;
  return run.Length + lead >= kHeldWrites;
}

void DacSampleFollower::StoreBytes(std::uint64_t block) { play_.Playing.Bytes.AppendBlock(block); }

void DacSampleFollower::StoreRecent(std::int64_t count, std::uint64_t block) {
  const auto at = static_cast<std::size_t>(count) % kRecentWrites;
  if constexpr (std::endian::native == std::endian::big) block = __builtin_bswap64(block);
  if (at + kBlock <= kRecentWrites) {
    std::memcpy(&play_.Recent[at], &block, kBlock);
    return;
  }
  std::uint8_t bytes[kBlock];
  std::memcpy(bytes, &block, kBlock);
  for (std::size_t i = 0; i < kBlock; ++i) play_.Recent[(at + i) % kRecentWrites] = bytes[i];
}


void DacSampleFollower::Step(std::int64_t frame, std::uint8_t level) {
  if (level == play_.RunLevel) {
    if (++play_.RunLength >= kHeldWrites && Silent(level)) {
      if (play_.RunLength == kHeldWrites && play_.Playing.Active) EndBeforeHeldRun();
      return;
    }
  } else {
    play_.RunLevel = level;
    play_.RunLength = 1;
    play_.RunStart = play_.Playing.Active ? play_.Playing.Count : 0;
  }
  if (!play_.Playing.Active) StartHit(frame);
  Hit& hit = play_.Playing;
  const std::int64_t index = hit.Count++;
  play_.Recent[static_cast<std::size_t>(index) % kRecentWrites] = level;
  ++hit.WritesThisFrame;
  if (index < hit.StoreTo) hit.Bytes.push_back(level);
  play_.Window = play_.Window >> 8 | static_cast<std::uint64_t>(level) << 56;
  if (index == kHeadLength - 1) HeadComplete();
  if (hit.Count <= kHeadLength) return;
  if (play_.Waiting.Content >= 0 && hit.Count >= play_.Waiting.Start + kHeadLength) {
    ConfirmCandidate();
  } else if (play_.Waiting.Content < 0 && InFilter(play_.Window)) {
    LookForHeads(play_.Window);
  }
}

void DacSampleFollower::ConfirmCandidate() {
  const Candidate candidate = play_.Waiting;
  play_.Waiting = {};
  // A head found a few writes ago: the rest of it must have followed.
  const Content& content = contents_[static_cast<std::size_t>(candidate.Content)];
  for (int i = 0; i < kHeadLength; ++i) {
    if (play_.Recent[static_cast<std::size_t>(candidate.Start + i) % kRecentWrites] != content.Head[static_cast<std::size_t>(i)]) {
      return;
    }
  }
  Restart(candidate.Content, candidate.Start);
}

void DacSampleFollower::LookForHeads(std::uint64_t window) {
  for (std::size_t c = 0; c < contents_.size(); ++c) {
    if (!contents_[c].Restarts) continue;
    for (int k = 0; k < kBlock; ++k) {
      if (contents_[c].Windows[static_cast<std::size_t>(k)] != window) continue;
      const std::int64_t start = play_.Playing.Count - kBlock - k;
      if (start <= 0) continue;  // the play's own head
      play_.Waiting = {static_cast<int>(c), start};
      if (play_.Playing.Count >= start + kHeadLength) ConfirmCandidate();
      return;
    }
  }
}

void DacSampleFollower::EnterFrame(std::int64_t frame) {
  if (!play_.Playing.Active) return;
  // A frame with no write at all is a pause.
  if (frame > play_.LastWriteFrame + 1) {
    EndHit();
    return;
  }
  Hit& hit = play_.Playing;
  if (frame == hit.LastFrame) return;
  if (hit.LastFrame == hit.StartFrame) {
    hit.FirstFrameWrites = hit.WritesThisFrame;
  } else if (hit.FrameCounts.size() < kCountedFrames) {
    hit.FrameCounts.push_back(hit.WritesThisFrame);
  }
  hit.WritesThisFrame = 0;
  hit.LastFrame = frame;
  play_.FrameStartAt = (play_.FrameStartAt + 1) % play_.FrameStarts.size();
  play_.FrameStarts[play_.FrameStartAt] = {frame, hit.Count};
}

std::int64_t DacSampleFollower::FrameOfWrite(std::int64_t count) const {
  std::size_t at = play_.FrameStartAt;
  for (std::size_t i = 0; i + 1 < play_.FrameStarts.size(); ++i) {
    if (play_.FrameStarts[at].Count <= count || play_.FrameStarts[at].Frame == play_.Playing.StartFrame) break;
    at = (at + play_.FrameStarts.size() - 1) % play_.FrameStarts.size();
  }
  return play_.FrameStarts[at].Frame;
}

void DacSampleFollower::StartHit(std::int64_t frame) {
  std::vector<int> counts = std::move(play_.Playing.FrameCounts);
  PlayBytes bytes = std::move(play_.Playing.Bytes);
  counts.clear();
  bytes.clear();
  play_.Playing = Hit{};
  play_.Playing.FrameCounts = std::move(counts);
  play_.Playing.Bytes = std::move(bytes);
  play_.Playing.Active = true;
  play_.Playing.StartFrame = play_.Playing.LastFrame = frame;
  play_.Playing.StoreTo = kHeadLength;
  play_.Waiting = {};
  play_.FrameStartAt = 0;
  play_.FrameStarts = {};
  play_.FrameStarts[0] = {frame, 0};
}

void DacSampleFollower::HeadComplete() {
  Hit& hit = play_.Playing;
  if (hit.Content < 0) hit.Content = ContentOf(play_.Recent.data());
  // A kit sample keeps its longest play; a play that found the kit full,
  // enough to tell which kit sample it sounds like.
  hit.StoreTo = headsOnly_ ? 0 : hit.Content < 0 ? kSoundPrefix : static_cast<std::int64_t>(kKeptBytes);
}

void DacSampleFollower::EndBeforeHeldRun() {
  Hit& hit = play_.Playing;
  const std::int64_t kept = play_.RunStart;
  if (kept > 0) hit.LastFrame = FrameOfWrite(kept - 1);
  hit.Count = kept;
  hit.Bytes.Truncate(static_cast<std::size_t>(std::max<std::int64_t>(kept, 0)));
  EndHit();
}

void DacSampleFollower::Restart(int content, std::int64_t start) {
  // The writes from `start` open the new play; the hit before ends just ahead of them.
  const std::int64_t count = play_.Playing.Count;
  const auto length = static_cast<std::size_t>(count - start);
  std::array<std::uint8_t, kRecentWrites> opening{};
  for (std::size_t i = 0; i < length; ++i) {
    opening[i] = play_.Recent[static_cast<std::size_t>(start + static_cast<std::int64_t>(i)) % kRecentWrites];
  }
  const std::int64_t startFrame = FrameOfWrite(start);
  const std::int64_t frame = play_.Playing.LastFrame;
  const std::int64_t inFrame = count - std::max(start, play_.FrameStarts[play_.FrameStartAt].Count);
  play_.Playing.LastFrame = FrameOfWrite(start - 1);
  play_.Playing.Count = start;
  play_.Playing.Bytes.Truncate(static_cast<std::size_t>(std::max<std::int64_t>(start, 0)));
  const std::int64_t runInPlay = play_.RunStart - start;
  EndHit();

  StartHit(startFrame);
  Hit& hit = play_.Playing;
  hit.Content = content;
  hit.Count = static_cast<std::int64_t>(length);
  std::copy_n(opening.begin(), length, play_.Recent.begin());
  hit.Bytes.Assign({opening.data(), length});
  if (startFrame != frame) {
    hit.FirstFrameWrites = static_cast<int>(static_cast<std::int64_t>(length) - inFrame);
    hit.LastFrame = frame;
    play_.FrameStartAt = 1;
    play_.FrameStarts[1] = {frame, static_cast<std::int64_t>(length) - inFrame};
  }
  hit.WritesThisFrame = static_cast<int>(inFrame);
  play_.RunStart = std::max<std::int64_t>(runInPlay, 0);
  HeadComplete();
}

int DacSampleFollower::ContentOf(const std::uint8_t* head) {
  for (std::size_t i = 0; i < contents_.size(); ++i) {
    if (std::memcmp(contents_[i].Head.data(), head, kHeadLength) == 0) return static_cast<int>(i);
  }
  if (kitClosed_) return -1;
  if (headsOnly_) {
    // Only the first heads can be among a kit's, however many come.
    const bool known = std::any_of(newHeads_.begin(), newHeads_.end(),
                                   [&](const Head& h) { return std::memcmp(h.data(), head, kHeadLength) == 0; });
    if (!known && newHeads_.size() < kKitLimit) std::memcpy(newHeads_.emplace_back().data(), head, kHeadLength);
    return -1;
  }
  if (contents_.size() >= kKitLimit) return -1;
  Content content;
  std::memcpy(content.Head.data(), head, kHeadLength);
  content.Restarts = MarksARestart(head);
  for (int k = 0; k < kBlock; ++k) {
    std::uint64_t window = 0;
    for (int i = 0; i < 8; ++i) window |= static_cast<std::uint64_t>(head[k + i]) << (8 * i);
    content.Windows[static_cast<std::size_t>(k)] = window;
    if (content.Restarts) {
      const std::size_t slot = FilterSlot(window);
      filter_[slot / 64] |= std::uint64_t{1} << (slot % 64);
    }
  }
  contents_.push_back(std::move(content));
  return static_cast<int>(contents_.size() - 1);
}

void DacSampleFollower::LevelsOfHit(std::uint8_t& low, std::uint8_t& high) const {
  low = 255;
  high = 0;
  for (const std::uint8_t level : play_.Playing.Bytes) {
    low = std::min(low, level);
    high = std::max(high, level);
  }
}

void DacSampleFollower::EndHit() {
  if (!play_.Playing.Active) return;
  play_.Playing.Active = false;
  if (headsOnly_) return;
  Hit& hit = play_.Playing;
  if (hit.Count < kHeadLength) return;
  std::uint8_t low = 0, high = 0;
  LevelsOfHit(low, high);
  const bool quiet = high - low < kQuietestSpan;
  // A play of a kit sample is as loud as the sample, which is known once
  // the log is followed: a play cut off early may have shown little of it.
  if (quiet && hit.Content < 0) return;
  // The rate is the writes of its whole frames; a play of two frames or
  // less has none, and its fuller end stands in.
  const bool known = !hit.FrameCounts.empty();
  const double perFrame =
      known ? Median(hit.FrameCounts)
            : std::max(hit.LastFrame == hit.StartFrame ? hit.WritesThisFrame : hit.FirstFrameWrites, hit.WritesThisFrame);
  Found found;
  found.Hit.Frame = hit.StartFrame;
  found.Hit.EndFrame = hit.LastFrame + 1;
  found.Hit.Peak = PeakOf(low, high);
  found.Content = hit.Content;
  found.RateKnown = known;
  found.Low = low;
  found.High = high;
  if (hit.Content < 0) {
    found.Sound = MeasureSampleSound(hit.Bytes.Span(), perFrame * 60, false);
  } else if (!quiet) {
    Keep(hit.Content, hit.Bytes.Span());
  }
  found.Sound.RateHz = perFrame * 60;
  found.Sound.Seconds = static_cast<double>(hit.Count) / found.Sound.RateHz;
  found.Sound.Peak = found.Hit.Peak;
  found_.push_back(found);
}

void DacSampleFollower::Keep(int content, std::span<const std::uint8_t> bytes) {
  if (content < 0) return;
  Content& kept = contents_[static_cast<std::size_t>(content)];
  if (bytes.size() <= kept.Bytes.size()) return;
  kept.Bytes.assign(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(std::min(bytes.size(), kKeptBytes)));
}

void DacSampleFollower::AddStreamedSamples(const DacStreams& streams) {
  for (const StreamedSample& play : streams.Plays) {
    if (play.Length <= kHeadLength || play.RateHz <= 0) continue;
    const std::span<const std::uint8_t> bytes(streams.Bank.data() + play.Offset, play.Length);
    const auto [low, high] = std::minmax_element(bytes.begin(), bytes.end());
    if (*high - *low < kQuietestSpan) continue;
    Found found;
    found.Hit.Frame = play.Frame;
    found.Hit.EndFrame = play.EndFrame;
    found.Hit.Peak = PeakOf(*low, *high);
    found.Low = *low;
    found.High = *high;
    found.Content = ContentOf(bytes.data());
    found.RateKnown = true;
    found.Sound = MeasureSampleSound(bytes.first(std::min<std::size_t>(bytes.size(), kSoundPrefix)), play.RateHz, false);
    found.Sound.Seconds = static_cast<double>(bytes.size()) / play.RateHz;
    Keep(found.Content, bytes);
    found_.push_back(found);
  }
}

void DacSampleFollower::LevelHitsBySample() {
  std::vector<std::pair<std::uint8_t, std::uint8_t>> levels;
  for (const Content& content : contents_) {
    const auto [low, high] = std::minmax_element(content.Bytes.begin(), content.Bytes.end());
    levels.emplace_back(content.Bytes.empty() ? 255 : *low, content.Bytes.empty() ? 0 : *high);
  }
  found_.EraseIf([&](Found& found) {
    if (found.Content < 0) return false;
    const auto& [low, high] = levels[static_cast<std::size_t>(found.Content)];
    found.Low = std::min(found.Low, low);
    found.High = std::max(found.High, high);
    if (found.High - found.Low < kQuietestSpan) return true;
    found.Hit.Peak = found.Sound.Peak = PeakOf(found.Low, found.High);
    return false;
  });
}

namespace {

// Each sample's sound, the samples measured side by side: the pitch of a
// long sample takes a while.
void MeasureKitSounds(std::vector<KitSample>& samples, unsigned threads, VoiceSounds* sounds) {
  threads::RunSideBySide(samples.size(), [&](std::size_t i) {
    samples[i].Sound = sounds != nullptr ? sounds->SampleSoundOf(samples[i].Bytes, samples[i].RateHz)
                                         : MeasureSampleSound(samples[i].Bytes, samples[i].RateHz, true);
  }, threads);
}

}  // namespace

bool DacSampleFollower::IsClick(const Found& found, const std::map<std::int64_t, double>& sharedWrites) const {
  constexpr double kShortestDrumSeconds = 0.005;
  if (found.Sound.Seconds < kShortestDrumSeconds) return true;
  // Hits that begin and end in one frame share its time: a frame of many
  // short plays (a driver's burst of writes with no time between them) is
  // as long as one frame for all of them, at the rate all its writes make;
  // and a frame of more writes than a log's 44,100 moments a second hold
  // plays them at no rate a drum is played at.
  constexpr double kFastestPlay = 44100;
  if (found.Hit.EndFrame == found.Hit.Frame + 1) {
    const auto shared = sharedWrites.find(found.Hit.Frame);
    const double own = found.Sound.Seconds * found.Sound.RateHz;
    const double writes = shared != sharedWrites.end() ? std::max(shared->second, own) : own;
    if (own / (writes * 60) < kShortestDrumSeconds || writes * 60 > kFastestPlay) return true;
  }
  if (found.Content < 0) return false;
  // Steps of more than the lowest bit, which a level held still may wander by.
  int steps = 0;
  const std::vector<std::uint8_t>& bytes = contents_[static_cast<std::size_t>(found.Content)].Bytes;
  for (std::size_t i = 1; i < bytes.size() && steps < 2; ++i) steps += std::abs(bytes[i] - bytes[i - 1]) > 1;
  return steps < 2;
}

DrumKit DacSampleFollower::Finish(std::int64_t endFrame, unsigned threads, VoiceSounds* sounds) {
  EndHit();
  LevelHitsBySample();
  DrumKit kit;
  // Hits come in order as they end; only the stream plays, added after, need a sort.
  auto earlier = [](const Found& a, const Found& b) { return a.Hit.Frame < b.Hit.Frame; };
  bool sorted = true;
  const Found* previous = nullptr;
  found_.ForEach([&](const Found& found) {
    if (previous != nullptr && earlier(found, *previous)) sorted = false;
    previous = &found;
  });
  // A click is no drum: a run of writes too short to be heard as one, or a
  // single step of level (a driver setting the DAC's level, or its first
  // writes of silence), is no hit, and its sample none of the kit.
  std::map<std::int64_t, double> sharedWrites;
  found_.ForEach([&](const Found& found) {
    if (found.Hit.EndFrame == found.Hit.Frame + 1) sharedWrites[found.Hit.Frame] += found.Sound.Seconds * found.Sound.RateHz;
  });
  bool clicks = false;
  found_.ForEach([&](const Found& found) { clicks = clicks || IsClick(found, sharedWrites); });
  if (!sorted || clicks) {
    std::vector<Found> all = found_.TakeAll();
    if (!sorted) std::stable_sort(all.begin(), all.end(), earlier);
    std::erase_if(all, [&](const Found& found) { return IsClick(found, sharedWrites); });
    found_.Assign(std::move(all));
  }
  PlayedRates rates(contents_.size());
  found_.ForEach([&](const Found& found) { rates.Add({found.Content, found.Sound.RateHz, found.RateKnown, found.Hit.Frame}); });
  const std::vector<PitchGroup> groups = rates.Groups(kKitLimit);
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
    kit.Samples.push_back(std::move(sample));
  }
  MeasureKitSounds(kit.Samples, threads, sounds);
  const ClosestSampleFinder closest(kit.Samples);
  // Most samples are played at one rate: their hits need no looking for the nearest.
  constexpr int kNone = -1, kSeveral = -2;
  std::vector<int> onlyGroup(contents_.size(), kNone);
  for (std::size_t g = 0; g < groups.size(); ++g) {
    int& only = onlyGroup[static_cast<std::size_t>(groups[g].Content)];
    only = only == kNone ? static_cast<int>(g) : kSeveral;
  }
  kit.Hits.reserve(found_.size());
  found_.ForEach([&](const Found& found) {
    DrumHit hit = found.Hit;
    hit.EndFrame = std::min(hit.EndFrame, std::max(endFrame, hit.Frame + 1));
    const int only = found.Content >= 0 ? onlyGroup[static_cast<std::size_t>(found.Content)] : kNone;
    const int group = only != kSeveral ? only : GroupOfHit(groups, found.Content, found.Sound.RateHz);
    hit.Sample = group >= 0 ? place[static_cast<std::size_t>(group)] : closest(found.Sound);
    ++kit.Samples[static_cast<std::size_t>(hit.Sample)].Hits;
    kit.Hits.push_back(hit);
  });
  AssignDrumKeys(kit.Samples);
  return kit;
}

}  // namespace velmora::convert
