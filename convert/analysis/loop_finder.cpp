#include "convert/analysis/loop_finder.h"

#include <algorithm>
#include <array>
#include <unordered_map>

#include "convert/chips/registers.h"
#include "convert/commands/gym_commands.h"
#include "convert/commands/write_runs.h"
#include "threads/side_by_side.h"

namespace velmora::convert {
namespace {

// A loop shorter than this is a repeated bar, not the song's loop.
constexpr std::int64_t kShortestLoop = 120;
// The frames a window of digests spans, to find the periods worth trying.
constexpr std::size_t kWindow = 16;
// How many of the periods seen most often are tried in full.
constexpr std::size_t kPeriodsTried = 12;
// Frames in a log long enough that windows are sampled: an hour.
constexpr std::int64_t kLongLog = 60 * 60 * 60;
// Frames from which the periods are tried side by side: half an hour.
constexpr std::int64_t kPeriodsSideBySide = 30 * 60 * 60;
// How far a repeat's start is moved back over frames written alike.
constexpr std::int64_t kLongestStepBack = 16;

std::uint64_t Mix(std::uint64_t value) {
  value ^= value >> 33;
  value *= 0xFF51AFD7ED558CCDull;
  value ^= value >> 33;
  value *= 0xC4CEB9FE1A85EC53ull;
  value ^= value >> 33;
  return value;
}

// The registers that make the sound the digests compare.
constexpr FmRegisterSet kPlayed = [] {
  FmRegisterSet played{};
  TakeRegisters(played, {ym2612::kKeyOnOff, ym2612::kDacEnable, ym2612::kLfo});
  // Every register of the operators and the channels but the levels, which fade.
  TakeRegisters(played, ym2612::kDetuneMultiple.First, ym2612::kStereoModulation.Last);
  DropRegisters(played, ym2612::kTotalLevel);
  return played;
}();



// Hands each frame's digests over as the log is read.
struct DigestSink {
  FrameDigests& Out;
  std::array<std::int16_t, 512> FmValues;  // each register's last value, -1 before any
  std::array<std::int32_t, 8> PsgValues;   // each PSG channel's last tone or noise, -1 before any
  std::uint64_t Sound = 0;
  std::uint64_t Written = 0;
  std::int64_t LastFrameEnd = -1;  // where the last frame end read is

  void EndFrames(std::int64_t frameEnd, std::int64_t count) {
    LastFrameEnd = frameEnd + count - 1;
    if (count <= 0) return;
    // A long pause is many frames at once: the first holds the writes, the rest none.
    const auto frames = static_cast<std::size_t>(count);
    Out.Sound.push_back(Sound);
    Out.Written.push_back(Written);
    Sound = Written = 0;
    Out.Sound.resize(Out.Sound.size() + frames - 1, 0);
    Out.Written.resize(Out.Written.size() + frames - 1, 0);
    const std::size_t first = Out.Offsets.size();
    Out.Offsets.resize(first + frames);
    for (std::size_t k = 0; k < frames; ++k) Out.Offsets[first + k] = static_cast<std::uint32_t>(frameEnd + static_cast<std::int64_t>(k) + 1);
  }
  // Order does not matter within a frame: drivers write a frame's registers in varying order.
  void Note(bool changed, std::uint64_t write) {
    const std::uint64_t mixed = Mix(write);
    Written += mixed;
    if (changed) Sound += mixed;
  }

  std::int64_t Frames(const std::uint8_t* bytes, std::int64_t position, std::int64_t count) {
    std::int64_t frames = 0;
    const std::int64_t end = SkipFrameEnds(bytes, position, count, frames);
    EndFrames(position, frames);
    return end;
  }
  std::int64_t Fm(const std::uint8_t* bytes, std::int64_t position, std::int64_t last) {
    const std::uint8_t reg = bytes[position + 1];
    // The DAC's samples above all: passed over in runs.
    if (!kPlayed[reg]) return SkipFmWritesOutside(bytes, position + 3, last, kPlayed);
    const std::uint8_t data = bytes[position + 2];
    const std::size_t at = (bytes[position] == kFmPort1 ? 256u : 0u) + reg;
    const bool changed = reg == kKeyOnOff || FmValues[at] != data;
    FmValues[at] = data;
    Note(changed, std::uint64_t{1} << 32 | at << 8 | data);
    return position + 3;
  }
  void Psg(std::uint8_t data, std::uint8_t toneData, std::int64_t) {
    if (!sn76489::IsLatch(data) || sn76489::IsAttenuation(data)) return;  // a lone data byte, an attenuation
    const std::size_t channel = sn76489::ChannelOf(data);
    const std::int32_t value = IsToneLatch(data) ? sn76489::TonePeriod(data, toneData) : data;
    const bool changed = PsgValues[channel] != value;
    PsgValues[channel] = value;
    Note(changed, std::uint64_t{2} << 32 | channel << 16 | static_cast<std::uint32_t>(value));
  }
};

// The longest run of frames that sound alike a period apart, and where it starts.
struct Repeat {
  std::int64_t Period = 0;
  std::int64_t Start = 0;
  std::int64_t Length = 0;
  std::int64_t Sounding = 0;  // of its frames, those that play something
  std::int64_t Exact = 0;     // of those, the ones alike their twin exactly a period on
};

// Drivers write the same music with small differences, and the frame a
// loop begins in may hold the end of what came before it too: a repeat goes
// on over a frame unlike its twin, and ends where such frames come thick.
constexpr std::int64_t kMismatchSpan = 32;
constexpr int kMismatchesThatEnd = 3;

// A repeat may miss its first frames by this many: the frame it begins in.
constexpr std::int64_t kStartSlack = 4;

// Frames sound alike where what they change is alike, or where their writes
// are all alike (the first writes after power-on change everything once).
bool Alike(const FrameDigests& digests, std::size_t a, std::size_t b) {
  return digests.Sound[a] == digests.Sound[b] || digests.Written[a] == digests.Written[b];
}

// A driver's loop need not last a whole number of frames: its second pass
// drifts against the first by up to a frame, so a frame is also alike its
// twin a frame further on.
Repeat LongestRepeat(const FrameDigests& digests, std::int64_t period, std::int64_t musicEnd) {
  Repeat best{period, 0, 0, 0, 0};
  const auto& sound = digests.Sound;
  const auto frames = static_cast<std::int64_t>(sound.size());
  std::int64_t start = -1, lastAlike = -1, sounding = 0, exact = 0;
  std::vector<std::int64_t> misses;  // the run's recent frames unlike their twins
  std::int64_t firstAlikeAfterMisses = -1;  // where the run begins once its early misses are left out
  auto close = [&](std::int64_t end) {
    // Frames unlike their twins near its start belong before it.
    const std::int64_t from = firstAlikeAfterMisses >= 0 ? firstAlikeAfterMisses : start;
    const std::int64_t length = end - from;
    // A repeat counts when it holds a whole loop and goes on to near the music's end.
    if (start >= 0 && length >= period - kStartSlack && end + period >= musicEnd - period / 4 &&
        (sounding > best.Sounding || (sounding == best.Sounding && exact > best.Exact))) {
      best = {period, from, length, sounding, exact};
    }
    start = -1;
    firstAlikeAfterMisses = -1;
    sounding = 0;
    exact = 0;
    misses.clear();
  };
  for (std::int64_t f = 0; f + period < frames; ++f) {
    const std::uint64_t here = sound[static_cast<std::size_t>(f)];
    const auto at = static_cast<std::size_t>(f);
    const bool alike = Alike(digests, at, at + static_cast<std::size_t>(period));
    if (alike || (f + period + 1 < frames && Alike(digests, at, at + static_cast<std::size_t>(period) + 1))) {
      if (start < 0) start = f;
      if (firstAlikeAfterMisses < 0 && !misses.empty()) firstAlikeAfterMisses = f;
      lastAlike = f;
      if (here != 0) ++sounding;
      if (here != 0 && alike) ++exact;
      continue;
    }
    if (start < 0) continue;
    if (f < start + kMismatchSpan) {
      firstAlikeAfterMisses = -1;
      sounding = 0;
      exact = 0;
    }
    misses.push_back(f);
    while (!misses.empty() && misses.front() <= f - kMismatchSpan) misses.erase(misses.begin());
    if (static_cast<int>(misses.size()) >= kMismatchesThatEnd) close(lastAlike + 1);
  }
  if (start >= 0) close(lastAlike + 1);
  return best;
}

// The digests of a part that starts at a frame's start; whether its last
// command is a frame end that ends where the part does, so that the next
// part starts at a frame's start too.
struct DigestedPart {
  FrameDigests Digests;
  bool EndsInStep = false;
};

DigestedPart DigestPart(std::span<const std::uint8_t> commands, std::size_t offset, bool last) {
  DigestedPart part;
  DigestSink sink{part.Digests, {}, {}};
  sink.FmValues.fill(-1);
  sink.PsgValues.fill(-1);
  const auto size = static_cast<std::int64_t>(commands.size());
  part.EndsInStep = ReadGymCommands(commands, sink).Position == size && sink.LastFrameEnd == size - 1;
  // The frame the log ends in, when anything is written after its last frame end.
  if (last && sink.Written != 0) sink.EndFrames(size - 1, 1);
  for (std::uint32_t& at : part.Digests.Offsets) at += static_cast<std::uint32_t>(offset);
  return part;
}

}  // namespace

FrameDigests DigestFrames(std::span<const std::uint8_t> commands, std::size_t partBytes, unsigned threads,
                          const StretchRead& read) {
  std::vector<std::size_t> starts{0};
  while (commands.size() - starts.back() > 2 * partBytes) {
    starts.push_back(NextFrameStart(commands, starts.back() + partBytes));
  }
  starts.push_back(commands.size());
  // Each part from no state: its first writes all count as changes, which
  // the frames' written digests make up for where they repeat.
  std::vector<DigestedPart> parts(starts.size() - 1);
  threads::RunSideBySide(parts.size(), [&](std::size_t k) {
    const std::span<const std::uint8_t> part = commands.subspan(starts[k], starts[k + 1] - starts[k]);
    parts[k] = DigestPart(part, starts[k], k + 2 == starts.size());
    if (read) read(part);
  }, threads);
  for (std::size_t k = 1; k < parts.size(); ++k) {
    // A part's start was found by reading commands from before it, which can
    // fall out of step with them in a run of data bytes; where the part before
    // did not end at a frame's end there, the rest of the log is read in one
    // part from the start of the frame it was in.
    if (!parts[k - 1].EndsInStep) {
      const std::size_t from = parts[k - 1].Digests.Offsets.empty() ? starts[k - 1] : parts[k - 1].Digests.Offsets.back();
      parts[k] = DigestPart(commands.subspan(from), from, true);
      parts.resize(k + 1);
    }
  }
  // The parts joined in order, each copied to its place side by side and
  // let go of at once, so that the joined arrays and the parts are not all
  // held together: the joined arrays' pages are first touched by the copy.
  std::vector<std::size_t> firsts{0};
  for (const DigestedPart& part : parts) firsts.push_back(firsts.back() + part.Digests.Sound.size());
  FrameDigests digests;
  digests.Sound.resize(firsts.back());
  digests.Written.resize(firsts.back());
  digests.Offsets.resize(firsts.back() + 1);
  digests.Offsets[0] = 0;
  threads::RunSideBySide(parts.size(), [&](std::size_t k) {
    FrameDigests& part = parts[k].Digests;
    const auto at = static_cast<std::ptrdiff_t>(firsts[k]);
    std::copy(part.Sound.begin(), part.Sound.end(), digests.Sound.begin() + at);
    std::copy(part.Written.begin(), part.Written.end(), digests.Written.begin() + at);
    std::copy(part.Offsets.begin(), part.Offsets.end(), digests.Offsets.begin() + at + 1);
    part = {};
  }, threads);
  return digests;
}

std::optional<LogLoop> FindLoop(const FrameDigests& digests, unsigned threads) {
  const auto& sound = digests.Sound;
  const auto frames = static_cast<std::int64_t>(sound.size());
  std::int64_t musicEnd = frames;
  while (musicEnd > 0 && sound[static_cast<std::size_t>(musicEnd - 1)] == 0) --musicEnd;
  if (musicEnd < 2 * kShortestLoop) return std::nullopt;

  // The periods worth trying: how far back each window of sounding frames
  // was first heard. Every distinct stretch of a loop played twice votes
  // for the loop's length at least once.
  // Windows are hashed rolling; in a long log only those that end on an
  // anchor frame (one sounding frame in eight, by its digest) are looked up:
  // every stretch of a loop still votes, at an eighth of the work.
  const std::uint64_t anchors = musicEnd > kLongLog ? 7 : 0;
  constexpr std::uint64_t kBase = 0x100000001B3ull;
  std::uint64_t dropped = 1;  // kBase to the window's length
  for (std::size_t k = 0; k < kWindow; ++k) dropped *= kBase;
  std::unordered_map<std::uint64_t, std::int64_t> firstSeen;
  std::unordered_map<std::int64_t, std::int64_t> votes, drifting;
  firstSeen.reserve(static_cast<std::size_t>(musicEnd / 8 + 16));
  std::uint64_t window = 0;
  std::int64_t silentFrames = 0;  // in the window
  // The same over the last sounding frames alone, the empty ones between
  // them left out: a loop of a fraction of a frame moves its notes by a
  // frame from pass to pass, so only its sounding frames' order repeats.
  std::unordered_map<std::uint64_t, std::int64_t> firstSeenSounding;
  firstSeenSounding.reserve(static_cast<std::size_t>(musicEnd / 8 + 16));
  std::array<std::uint64_t, kWindow> lastSounding{};
  std::uint64_t soundingWindow = 0;
  std::size_t soundingCount = 0;
  for (std::int64_t f = 0; f < musicEnd; ++f) {
    const std::uint64_t digest = sound[static_cast<std::size_t>(f)];
    if (digest != 0) {
      std::uint64_t& oldest = lastSounding[soundingCount % kWindow];
      soundingWindow = soundingWindow * kBase + digest - oldest * dropped;
      oldest = digest;
      ++soundingCount;
      if (soundingCount >= kWindow && (Mix(digest) & anchors) == 0) {
        const auto [seen, fresh] = firstSeenSounding.emplace(soundingWindow, f);
        // The same lag as the whole frames' window gives is counted once.
        if (!fresh && f - seen->second >= kShortestLoop) ++drifting[f - seen->second];
      }
    }
    window = window * kBase + digest;
    silentFrames += digest == 0;
    if (f >= static_cast<std::int64_t>(kWindow)) {
      const std::uint64_t leaving = sound[static_cast<std::size_t>(f) - kWindow];
      window -= leaving * dropped;
      silentFrames -= leaving == 0;
    }
    if (f + 1 < static_cast<std::int64_t>(kWindow) || silentFrames == static_cast<std::int64_t>(kWindow) ||
        digest == 0 || (Mix(digest) & anchors) != 0) {
      continue;
    }
    const auto [seen, fresh] = firstSeen.emplace(window, f);
    if (!fresh && f - seen->second >= kShortestLoop) ++votes[f - seen->second];
  }
  // Drifting lags vote where the whole frames' windows found none so often.
  for (const auto& [lag, count] : drifting) {
    std::int64_t& vote = votes[lag];
    vote = std::max(vote, count);
  }
  std::vector<std::pair<std::int64_t, std::int64_t>> ranked(votes.begin(), votes.end());
  std::sort(ranked.begin(), ranked.end(), [](const auto& a, const auto& b) {
    return a.second != b.second ? a.second > b.second : a.first < b.first;
  });
  if (ranked.size() > kPeriodsTried) ranked.resize(kPeriodsTried);

  // Each period is a pass over every frame: on a long log they are tried
  // side by side, and the best taken in their order all the same.
  std::vector<Repeat> repeats(ranked.size());
  auto tryPeriod = [&](std::size_t k) { repeats[k] = LongestRepeat(digests, ranked[k].first, musicEnd); };
  if (musicEnd >= kPeriodsSideBySide) {
    threads::RunSideBySide(ranked.size(), tryPeriod, threads);
  } else {
    for (std::size_t k = 0; k < ranked.size(); ++k) tryPeriod(k);
  }
  Repeat best;
  for (const Repeat& repeat : repeats) {
    const std::int64_t period = repeat.Period;
    // Of equals, the one more often alike exactly a period on, a frame's
    // drift aside; then the shorter period: a loop played three times also
    // repeats at twice its length.
    const bool more = repeat.Sounding > best.Sounding ||
                      (repeat.Sounding == best.Sounding && repeat.Sounding > 0 &&
                       (repeat.Exact > best.Exact || (repeat.Exact == best.Exact && period < best.Period)));
    if (more) best = repeat;
  }
  if (best.Sounding == 0) return std::nullopt;
  // A repeat may begin a frame or so before the digests show it: where a
  // write matched the value before it in one pass and not in the other.
  // Frames with no writes are no evidence either way.
  const auto& written = digests.Written;
  const auto period = static_cast<std::size_t>(best.Period);
  for (std::int64_t back = 0; back < kLongestStepBack && best.Start > 0; ++back) {
    const auto f = static_cast<std::size_t>(best.Start - 1);
    if (written[f] == 0 || written[f] != written[f + period]) break;
    --best.Start;
  }
  // The frame before may hold the loop's first writes after the intro's last.
  if (best.Start > 0) --best.Start;
  LogLoop loop;
  loop.StartFrame = best.Start;
  loop.EndFrame = best.Start + best.Period;
  loop.StartOffset = digests.Offsets[static_cast<std::size_t>(loop.StartFrame)];
  loop.EndOffset = digests.Offsets[static_cast<std::size_t>(loop.EndFrame)];
  return loop;
}

}  // namespace velmora::convert
