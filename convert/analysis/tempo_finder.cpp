#include "convert/analysis/tempo_finder.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <optional>

#include "convert/analysis/tempo_grid.h"
#include "convert/analysis/tempo_segments.h"
#include "threads/side_by_side.h"

namespace velmora::convert {
namespace {

constexpr std::size_t kFewestOnsets = 16;
// How far above chance the best grid must hold the onsets to be the song's.
constexpr double kAboveChance = 0.15;
// How rarely chance may make a grid that holds as many, among all the grids tried.
constexpr double kRarely = 1e-5;
// The coarser lines a beat is also judged on: every few of the best lines.
constexpr int kCoarser[] = {2, 3, 4};
// A beat played this much more often than the others is the downbeat.
constexpr double kClearDownbeat = 1.2;
// The beat grouping in threes must hold this much more above chance than in twos or fours.
constexpr double kClearlyTriplets = 0.1;
constexpr double kTicksPer128th = midi::kTempoTicksPerQuarter / 32.0;
// No bar is shorter than a 16th, nor made of finer notes.
constexpr double kTicksPer16th = midi::kTempoTicksPerQuarter / 4.0;
// Lines moved within their slack keep this much of it, for the ticks' rounding.
constexpr double kMargin = 0.05;
// Frames of lead-in a bar of notes may take up and keep them on their lines.
constexpr double kAbsorbed = 0.3;
// The lead-in's cost where it is taken up beyond that: more than any tempo's.
constexpr double kTakenUpOff = 10;

// The log of the chance that `n` onsets, each on the lines with
// probability `p`, put `k` or more on them.
double LogChanceOfAtLeast(std::size_t n, std::size_t k, double p) {
  if (k == 0) return 0;
  if (k > n || p <= 0) return -std::numeric_limits<double>::infinity();
  // At or below the count chance gives most often, so many is no rare chance.
  if (p >= 1 || static_cast<double>(k) <= static_cast<double>(n) * p) return 0;
  const double logP = std::log(p), logQ = std::log1p(-p);
  // The log of k's term, its binomial coefficient summed factor by factor
  // (lgamma keeps a sign in a shared variable, which threads would race on).
  const auto dn = static_cast<double>(n), dk = static_cast<double>(k);
  double first = dk * logP + (dn - dk) * logQ;
  for (std::size_t j = 1; j <= k; ++j) first += std::log((dn - dk + static_cast<double>(j)) / static_cast<double>(j));
  // The terms after it, each from the one before, summed from the largest, k's, so that none underflows.
  double sum = 0, term = 1;
  for (std::size_t i = k; i <= n; ++i) {
    sum += term;
    if (term < 1e-17 * sum || i == n) break;
    term *= (dn - static_cast<double>(i)) / static_cast<double>(i + 1) * p / (1 - p);
  }
  return first + std::log(sum);
}

// Whether the lines hold the onsets well above chance: the share of frames
// their reach takes in (notes start on whole frames, so a line between two
// frames takes in both). The grid must hold a clear share more than chance
// gives, and be a grid that chance makes rarely even among all the steps
// and phases tried on a song of this length: judged by the exact chance of
// so many onsets on the lines, so that a short song's few onsets count.
// `frames` are the song's frames, or a sample of them.
bool StandsOut(const Grid& grid, std::span<const double> onsets, std::span<const double> frames) {
  const double span = onsets.back() - onsets.front() + 1;
  const double chance = static_cast<double>(CountOnLines(frames, grid.Origin, grid.Step)) / static_cast<double>(frames.size());
  const std::size_t count = onsets.size();
  const double share = static_cast<double>(grid.On) / static_cast<double>(count);
  if (share < chance + kAboveChance) return false;
  // The grids tried: steps from the shortest line to the longest, each
  // drifting a reach across the song, and each step's phases a reach apart,
  // and each one's coarser lines.
  const double tried = (1 + span * std::log(kLongestLine / kShortestLine) / (2 * kOnLine)) * (1 + std::size(kCoarser));
  return LogChanceOfAtLeast(count, grid.On, chance) + std::log(tried) <= std::log(kRarely);
}

// Whether the song has a beat: the best lines, or every few of them, or
// the lines of a step its onsets repeat at, stand out. Fine lines take in
// much by chance, so a beat that holds all but a grace note on coarser
// lines shows there what the fine ones hide.
bool BeatStandsOut(const Grid& best, std::span<const double> onsets) {
  // The song's frames, every one or a sample of a long song's: what chance puts on the lines.
  constexpr double kFrames = 100000;
  const double stride = std::max(1.0, std::floor((onsets.back() - onsets.front() + 1) / kFrames));
  std::vector<double> frames;
  for (double frame = onsets.front(); frame <= onsets.back(); frame += stride) frames.push_back(frame);
  auto orCoarser = [&](const Grid& grid) {
    return StandsOut(grid, onsets, frames) || std::any_of(std::begin(kCoarser), std::end(kCoarser), [&](int times) {
             return StandsOut(BestPhaseAmong(onsets, grid, times), onsets, frames);
           });
  };
  if (orCoarser(best)) return true;
  const std::vector<double> steps = RepeatingSteps(onsets, kShortestLine, kLongestLine);
  return std::any_of(steps.begin(), steps.end(), [&](double step) { return orCoarser(BestPhase(onsets, step)); });
}

// How a musician reads the lines: the quarter they make and how they divide it.
struct Reading {
  double Quarter = 0;
  int Lines = kLinesPerQuarter;  // written lines a quarter
  Subdivision Finest = Subdivision::Sixteenths;
  double Origin = 0;  // a line of the finest note the song plays
  double Step = 0;    // frames between those lines
  double Slack = 0;   // how far the lines may move and hold the same onsets
};

// The share above chance of the onsets on the finest lines that fall on
// every `every`-th of them, at the best of its phases.
double Grouping(std::span<const double> onsets, const Grid& finest, int every, std::size_t on) {
  if (on == 0) return 0;
  std::size_t most = 0;
  for (int phase = 0; phase < every; ++phase) {
    most = std::max(most, CountOnLines(onsets, finest.Origin + phase * finest.Step, finest.Step * every));
  }
  return static_cast<double>(most) / static_cast<double>(on) - 1.0 / every;
}

// Of the quarters the best lines can make, the one a musician counts. Each
// must put as many onsets on its written lines as the best lines hold: a
// quarter of 8 lines (32nds), or of 4 (16ths, the written 32nds between them),
// of 6 or 3 (triplets). The finest step the song plays is the coarsest of
// the lines, the best lines doubled, that still holds them all; it is a 16th
// where that makes a quarter of 60 to 200 BPM, and a 32nd where it does not,
// or where that is outside 70 to 180 BPM and the 32nd reading is inside.
Reading ReadingOf(std::span<const double> onsets, const Grid& best) {
  // The finest step the song plays: the best lines, doubled while they hold every onset they held.
  Grid finest = best;
  for (;;) {
    const Grid doubled = BestPhaseAmong(onsets, finest, 2);
    if (doubled.On < best.On) break;
    finest = doubled;
  }
  const double excessBinary = std::max({Grouping(onsets, finest, 2, finest.On), Grouping(onsets, finest, 4, finest.On),
                                        Grouping(onsets, finest, 8, finest.On)});
  const double excessTriplets =
      std::max(Grouping(onsets, finest, 3, finest.On), Grouping(onsets, finest, 6, finest.On));
  const bool triplets = excessTriplets > excessBinary + kClearlyTriplets;

  auto inRange = [](double quarter) { return quarter >= kShortestQuarter - 1e-9 && quarter <= kLongestQuarter + 1e-9; };
  // Within a tenth of a BPM of the bounds: a step found a little short of its true length stays inside.
  auto comfortable = [](double quarter) { return BeatsPerMinute(quarter) >= 69.9 && BeatsPerMinute(quarter) <= 180.1; };
  // The finest step's place in the quarter, in order of preference.
  const std::array<int, 3> binary{4, 8, 2};
  const std::array<int, 2> ternary{3, 6};
  Reading chosen;
  int chosenRank = std::numeric_limits<int>::max();
  auto consider = [&](int perQuarter, int rank, int lines, Subdivision finestNote) {
    const double quarter = finest.Step * perQuarter;
    if (!inRange(quarter)) return;
    // The written lines must hold what the best lines hold.
    const double written = quarter / lines;
    if (written > best.Step * 1.0001 && written > finest.Step * 1.0001) return;
    const int score = (comfortable(quarter) ? 0 : 10) + rank;
    if (score < chosenRank) {
      chosenRank = score;
      chosen = {quarter, lines, finestNote, finest.Origin, finest.Step, finest.Slack};
    }
  };
  if (triplets) {
    for (std::size_t i = 0; i < ternary.size(); ++i) {
      consider(ternary[i], static_cast<int>(i), kTripletLinesPerQuarter, Subdivision::Triplets);
    }
  }
  if (chosenRank == std::numeric_limits<int>::max()) {
    for (std::size_t i = 0; i < binary.size(); ++i) {
      consider(binary[i], static_cast<int>(i), kLinesPerQuarter,
               binary[i] == 8 ? Subdivision::ThirtySeconds : Subdivision::Sixteenths);
    }
  }
  if (chosenRank == std::numeric_limits<int>::max()) {
    // The best lines as 32nds, always a quarter in range.
    chosen = {best.Step * kLinesPerQuarter, kLinesPerQuarter, Subdivision::ThirtySeconds, best.Origin, best.Step,
              best.Slack};
  }
  return chosen;
}

// The first downbeat at or after frame 0: the most played beat of the
// quarter's lines, then the most played of the bar's four beats; where the
// beats are played alike, the song's first onset on a beat.
double FirstDownbeat(std::span<const double> onsets, const Reading& reading) {
  const auto linesPerBeat = std::max(1, static_cast<int>(std::lround(reading.Quarter / reading.Step)));
  const int linesPerBar = 4 * linesPerBeat;
  std::vector<int> counts(static_cast<std::size_t>(linesPerBar), 0);
  std::vector<std::optional<int>> firstPlace(static_cast<std::size_t>(linesPerBeat));
  for (const double frame : onsets) {
    const double k = std::round((frame - reading.Origin) / reading.Step);
    if (!OnLine(frame - reading.Origin - k * reading.Step)) continue;
    const auto place = static_cast<int>(((static_cast<std::int64_t>(k) % linesPerBar) + linesPerBar) % linesPerBar);
    ++counts[static_cast<std::size_t>(place)];
    auto& first = firstPlace[static_cast<std::size_t>(place % linesPerBeat)];
    if (!first) first = place;
  }
  auto onBeat = [&](int phase) {
    int sum = 0;
    for (int i = phase; i < linesPerBar; i += linesPerBeat) sum += counts[static_cast<std::size_t>(i)];
    return sum;
  };
  int beat = 0;
  for (int b = 1; b < linesPerBeat; ++b) {
    if (onBeat(b) > onBeat(beat)) beat = b;
  }
  int downbeat = beat;
  for (int d = beat + linesPerBeat; d < linesPerBar; d += linesPerBeat) {
    if (counts[static_cast<std::size_t>(d)] > counts[static_cast<std::size_t>(downbeat)]) downbeat = d;
  }
  const int opening = firstPlace[static_cast<std::size_t>(beat)].value_or(downbeat);
  if (counts[static_cast<std::size_t>(downbeat)] < kClearDownbeat * counts[static_cast<std::size_t>(opening)]) {
    downbeat = opening;
  }
  const double bar = linesPerBar * reading.Step;
  const double at = reading.Origin + downbeat * reading.Step;
  return at - std::floor(at / bar) * bar;
}

std::uint32_t MicrosecondsOf(double quarterFrames) {
  return static_cast<std::uint32_t>(std::clamp<long long>(std::llround(quarterFrames / 60 * 1e6), kFastestMicroseconds,
                                                          kSlowestMicroseconds));
}

// A short bar of `frames`: its length in 16ths and the tempo that makes it
// last exactly that long, as close to `reference` as whole 16ths allow and
// within 30 to 300 BPM. No ticks where `frames` are too few for a 16th even
// at 300 BPM.
struct ShortBar {
  std::uint64_t Ticks = 0;
  std::uint32_t Microseconds = 0;
};

// Where `after` ticks follow in the same bar, a length that makes the two
// whole beats is preferred while its tempo stays within 10%.
ShortBar ShortBarOf(double frames, std::uint32_t reference, std::uint64_t after = 0) {
  ShortBar bar, beats;
  if (frames <= 0) return bar;
  const double microseconds = frames / 60 * 1e6;
  const double ideal = microseconds * midi::kTempoTicksPerQuarter / reference / kTicksPer16th;
  double closest = std::numeric_limits<double>::infinity(), closestBeats = std::log(1.1);
  for (const double n : {std::floor(ideal), std::ceil(ideal), std::floor(ideal) - 1, std::ceil(ideal) + 1}) {
    if (n < 1) continue;
    const double tempo = microseconds * midi::kTempoTicksPerQuarter / (n * kTicksPer16th);
    if (tempo < kFastestMicroseconds || tempo > kSlowestMicroseconds) continue;
    const double off = std::abs(std::log(tempo / reference));
    const ShortBar made{static_cast<std::uint64_t>(n * kTicksPer16th), static_cast<std::uint32_t>(std::llround(tempo))};
    if (off < closest) {
      closest = off;
      bar = made;
    }
    const std::uint64_t together = made.Ticks + after;
    if (after > 0 && together <= midi::kTicksPerBar && together % midi::kTempoTicksPerQuarter == 0 && off <= closestBeats) {
      closestBeats = off;
      beats = made;
    }
  }
  return beats.Ticks > 0 ? beats : bar;
}

// "3/32" for a bar of 360 ticks: 128ths, halved while they are whole.
midi::MetreChange MetreOf(std::uint64_t tick, std::uint64_t ticks) {
  auto beats = static_cast<std::uint64_t>(std::llround(static_cast<double>(ticks) / kTicksPer128th));
  std::uint8_t power = 7;
  while (power > 2 && beats % 2 == 0) {
    beats /= 2;
    --power;
  }
  while (beats > 255 && power > 0) {  // beyond a byte: coarser notes, never reached by a short bar
    beats = (beats + 1) / 2;
    --power;
  }
  return {tick, static_cast<std::uint8_t>(beats), power};
}

std::string MetreText(const midi::MetreChange& metre) {
  return std::to_string(metre.Beats) + "/" + std::to_string(1 << metre.Power);
}

void AddTempo(std::vector<midi::TempoChange>& changes, std::uint64_t tick, std::uint32_t microseconds) {
  if (!changes.empty() && changes.back().MicrosecondsPerQuarter == microseconds) return;
  if (!changes.empty() && changes.back().Tick == tick) {
    changes.back().MicrosecondsPerQuarter = microseconds;
    return;
  }
  changes.push_back({tick, microseconds});
}

void AddMetre(std::vector<midi::MetreChange>& metres, const midi::MetreChange& metre) {
  if (!metres.empty() && metres.back().Tick == metre.Tick) metres.pop_back();
  if (!metres.empty() && metres.back().Beats == metre.Beats && metres.back().Power == metre.Power) return;
  metres.push_back(metre);
}

// How far from the song's tempo the tempos before its first downbeat are.
double LeadInOff(const FoundTempo& found) {
  const TempoLayout layout = TempoMapFor(found);
  const double song = MicrosecondsOf(found.Segments.front().Quarter);
  // A lead-in taken up by a bar of notes moves them by as much: worse than any tempo.
  double off = layout.TakenUp > kAbsorbed ? kTakenUpOff : 0;
  for (const midi::TempoChange& change : layout.Map.Changes()) {
    off = std::max(off, std::abs(std::log(change.MicrosecondsPerQuarter / song)));
  }
  return off;
}

int LinesPerQuarterOf(const FoundTempo& found) {
  return found.Finest == Subdivision::Triplets ? kTripletLinesPerQuarter : kLinesPerQuarter;
}

}  // namespace

FoundTempo FindTempo(std::span<const std::int64_t> onsetFrames, unsigned threads) {
  FoundTempo found;
  std::vector<double> onsets;
  for (const std::int64_t frame : onsetFrames) {
    if (onsets.empty() || onsets.back() != static_cast<double>(frame)) onsets.push_back(static_cast<double>(frame));
  }
  if (onsets.size() < kFewestOnsets) return found;

  const Grid best = BestConstantGrid(onsets);
  if (best.Step == 0) return found;
  // Judged where it was found: songs joined end to end each have their own.
  const std::span<const double> searched = SearchedPart(onsets);
  if (!BeatStandsOut({best.Origin, best.Step, CountOnLines(searched, best.Origin, best.Step), best.Slack}, searched)) {
    return found;
  }
  Reading reading = ReadingOf(searched, best);
  {
    // The quarter a whole number of microseconds, as the file writes it, and the lines through the onsets at it.
    const double quarter = static_cast<double>(MicrosecondsOf(reading.Quarter)) * 60 / 1e6;
    const double scale = quarter / reading.Quarter;
    const Grid snapped = BestPhase(searched, best.Step * scale);
    reading.Quarter = quarter;
    reading.Step *= scale;
    reading.Origin = snapped.Origin + std::round((reading.Origin - snapped.Origin) / snapped.Step) * snapped.Step;
    reading.Slack = snapped.Slack;
  }
  // Where the lines may move without losing an onset, a line at frame 0 needs no lead-in.
  // The lines may move from `reading.Origin` by `low` to `high` frames.
  double low = -reading.Slack, high = reading.Slack;
  const double leadIn = reading.Origin - std::floor(reading.Origin / reading.Step) * reading.Step;
  double moved = 0;
  if (leadIn <= high - kMargin && -leadIn >= low + kMargin) moved = -leadIn;
  else if (reading.Step - leadIn <= high - kMargin) moved = reading.Step - leadIn;
  reading.Origin += moved;
  low -= moved;
  high -= moved;
  found.Found = true;
  found.FirstOnset = onsets.front();
  found.Finest = reading.Finest;
  found.Segments = {{FirstDownbeat(searched, reading), reading.Step, reading.Quarter}};
  // Where the lead-in makes no bar within 10% of the tempo, the lines moved
  // within their slack may make one; they stay in the middle of their slack otherwise.
  {
    const double from = std::min(0.0, low + kMargin), to = std::max(0.0, high - kMargin);
    const double at = found.Segments.front().Downbeat;
    const double withinTenPercent = std::log(1.1);
    auto standing = [&](double off) { return off <= withinTenPercent ? 0 : off < kTakenUpOff ? 1 : 2; };
    double bestOff = LeadInOff(found);
    const int unmoved = standing(bestOff);
    double bestShift = 0;
    constexpr int kTries = 20;
    for (int i = 0; i <= kTries && bestOff > withinTenPercent; ++i) {
      const double shift = from + (to - from) * i / kTries;
      found.Segments.front().Downbeat = at + shift;
      const double off = LeadInOff(found);
      if (off < bestOff - 1e-9) {
        bestOff = off;
        bestShift = shift;
      }
    }
    found.Segments.front().Downbeat = at + (standing(bestOff) < unmoved ? bestShift : 0);
  }
  const GridSegment opening = found.Segments.front();

  // Tempo changes only where they put more of the song on the written lines than the one tempo does.
  std::vector<GridSegment> segments = FollowSegments(onsets, opening, reading.Lines);
  if (segments.size() > 1) {
    std::vector<std::int64_t> frames(onsets.begin(), onsets.end());
    FoundTempo changing = found;
    changing.Segments = segments;
    const int lines = LinesPerQuarterOf(found);
    // The two maps measured side by side.
    std::array<std::size_t, 2> on{};
    threads::RunSideBySide(2, [&](std::size_t k) { on[k] = OnWrittenLines(TempoMapFor(k == 0 ? changing : found).Map, lines, frames); },
                           threads);
    if (on[0] > on[1]) found.Segments = std::move(segments);
  }
  return found;
}

TempoLayout TempoMapFor(const FoundTempo& found) {
  constexpr std::uint64_t kBar = midi::kTicksPerBar;
  std::vector<midi::TempoChange> changes;
  std::vector<midi::MetreChange> metres;
  TempoLayout layout{midi::TempoMap({}), "", 0};
  if (found.Segments.empty()) return layout;
  const GridSegment& first = found.Segments.front();
  const std::uint32_t songTempo = MicrosecondsOf(first.Quarter);
  const double ticksPerLine = static_cast<double>(midi::kTempoTicksPerQuarter) / (first.Quarter / first.Step);

  // Before the first downbeat: the lead-in up to the first line, then the
  // pickup's whole lines at the song's tempo, each a short bar of its own.
  // The pickup starts at the first note's line; before it, rests.
  double firstLine = found.FirstOnset < first.Downbeat - kOnLine
                         ? first.Downbeat - std::round((first.Downbeat - found.FirstOnset) / first.Step) * first.Step
                         : first.Downbeat;
  auto pickupLines = static_cast<std::int64_t>(std::llround((first.Downbeat - firstLine) / first.Step));
  // A first note on a line just before frame 0 is the file's first moment.
  while (firstLine < -1e-9 && pickupLines > 0) {
    firstLine += first.Step;
    --pickupLines;
  }
  firstLine = std::max(firstLine, 0.0);
  auto whole16ths = [&](std::int64_t lines) {
    const double n = static_cast<double>(lines) * ticksPerLine / kTicksPer16th;
    return std::abs(n - std::round(n)) < 1e-6;
  };
  // The pickup is whole 16ths (32nds and triplets need not be), reaching
  // back over rests where it can, else giving its first lines to the lead-in.
  while (!whole16ths(pickupLines) && firstLine - first.Step >= -1e-9) {
    firstLine -= first.Step;
    ++pickupLines;
  }
  firstLine = std::max(firstLine, 0.0);
  std::int64_t taken = 0;
  while (taken < pickupLines && !whole16ths(pickupLines - taken)) ++taken;
  const double leadIn = firstLine + static_cast<double>(taken) * first.Step;
  pickupLines -= taken;
  const auto pickupTicks = static_cast<std::uint64_t>(std::llround(static_cast<double>(pickupLines) * ticksPerLine));
  // The rests before the pickup: whole 16ths at the tempo nearest the song's,
  // together with the pickup a bar of whole beats where a tempo within 10% allows.
  const ShortBar leadBar = ShortBarOf(leadIn, songTempo, pickupTicks);
  std::uint64_t tick = 0;
  // A lead-in too short for a 16th at 300 BPM is taken into the bar after
  // it, the pickup or the first whole bar, at a tempo a little slower: a
  // hair of a frame over that bar, more only over its first 16th, which
  // then alone holds notes off their lines.
  const bool absorbed = leadIn > 1e-6 && leadBar.Ticks == 0;
  if (absorbed) {
    const bool overTheBar = leadIn <= kAbsorbed;
    const std::uint64_t barTicks = !overTheBar ? static_cast<std::uint64_t>(kTicksPer16th) : pickupTicks > 0 ? pickupTicks : kBar;
    const double frames = leadIn + (!overTheBar                ? first.Quarter / 4
                                    : pickupTicks > 0 ? static_cast<double>(pickupLines) * first.Step
                                                      : 4 * first.Quarter);
    const double tempo = frames / 60 * 1e6 * midi::kTempoTicksPerQuarter / static_cast<double>(barTicks);
    AddMetre(metres, pickupTicks > 0 ? MetreOf(0, pickupTicks) : midi::MetreChange{});
    AddTempo(changes, 0, static_cast<std::uint32_t>(std::clamp<double>(std::round(tempo), kFastestMicroseconds, kSlowestMicroseconds)));
    AddTempo(changes, barTicks, songTempo);
    layout.TakenUp = leadIn;
    tick = pickupTicks;
  } else {
    if (leadIn > 1e-6) {
      // One bar of the rests and the pickup where they make no more than a whole bar.
      const bool oneBar = leadBar.Ticks + pickupTicks <= kBar;
      AddMetre(metres, MetreOf(0, oneBar ? leadBar.Ticks + pickupTicks : leadBar.Ticks));
      AddTempo(changes, 0, leadBar.Microseconds);
      tick = leadBar.Ticks;
    }
    AddTempo(changes, tick, songTempo);
    if (pickupTicks > 0) {
      if (tick == 0 || leadBar.Ticks + pickupTicks > kBar) AddMetre(metres, MetreOf(tick, pickupTicks));
      tick += pickupTicks;
    }
  }
  if (pickupTicks > 0) layout.Pickup = MetreText(MetreOf(0, pickupTicks));
  AddMetre(metres, {tick, 4, 2});
  if (found.FirstOnset + kOnLine >= first.Downbeat) layout.Pickup.clear();  // rests only: no pickup

  // Each later segment after the last whole bar of the one before, the rest of that bar a short bar.
  std::uint64_t downbeatTick = tick;
  double downbeat = first.Downbeat;
  std::uint32_t tempo = songTempo;
  for (std::size_t i = 1; i < found.Segments.size(); ++i) {
    const GridSegment& before = found.Segments[i - 1];
    const GridSegment& segment = found.Segments[i];
    const double bar = 4 * before.Quarter;
    const double shortest = 1.25 * before.Step;
    const double bars = std::max(0.0, std::floor((segment.Downbeat - downbeat - shortest) / bar));
    const std::uint64_t lastBarTick = downbeatTick + static_cast<std::uint64_t>(bars) * kBar;
    const double rest = segment.Downbeat - (downbeat + bars * bar);
    const ShortBar between = ShortBarOf(rest, tempo);
    std::uint64_t next = lastBarTick;
    constexpr double kTakenUp = 0.5;  // frames the last whole bar takes up, a hair slower or faster
    if (std::abs(rest - bar) <= kTakenUp) {
      AddTempo(changes, lastBarTick, MicrosecondsOf(rest / 4));
      next += kBar;
    } else if (between.Ticks > 0 && between.Ticks != kBar) {
      AddMetre(metres, MetreOf(lastBarTick, between.Ticks));
      AddTempo(changes, lastBarTick, between.Microseconds);
      next += between.Ticks;
    } else if (between.Ticks == kBar) {
      AddTempo(changes, lastBarTick, between.Microseconds);
      next += kBar;
    }
    tempo = MicrosecondsOf(segment.Quarter);
    AddTempo(changes, next, tempo);
    AddMetre(metres, {next, 4, 2});
    downbeatTick = next;
    downbeat = segment.Downbeat;
  }
  layout.Changes = found.Segments.size() - 1;
  layout.Map = midi::TempoMap(std::move(changes), std::move(metres));
  return layout;
}

std::size_t OnWrittenLines(const midi::TempoMap& map, int linesPerQuarter, std::span<const std::int64_t> onsets) {
  const std::uint64_t spacing = static_cast<std::uint64_t>(midi::kTempoTicksPerQuarter / linesPerQuarter);
  const std::vector<midi::MetreChange>& metres = map.Metres();
  std::size_t on = 0;
  midi::TempoMap::Reader reader(map);
  auto metre = metres.begin();
  for (const std::int64_t frame : onsets) {
    const double at = static_cast<double>(frame) * 1e6 / 60;
    const std::uint64_t tick = reader.TickAt(at);
    while (metre + 1 != metres.end() && (metre + 1)->Tick <= tick) ++metre;
    const auto after = metre + 1;
    const std::uint64_t barTicks = metre->BarTicks();
    const std::uint64_t barStart = metre->Tick + (tick - metre->Tick) / barTicks * barTicks;
    std::uint64_t barEnd = barStart + barTicks;
    if (after != metres.end()) barEnd = std::min(barEnd, after->Tick);
    const std::uint64_t line = std::min(barStart + (tick - barStart + spacing / 2) / spacing * spacing, barEnd);
    const double here = reader.MicrosecondsAt(tick);
    const double halfTick = (reader.MicrosecondsAt(tick + 1) - here) / 2;  // the onset's own tick's rounding
    const double off = std::min(std::abs(map.MicrosecondsAt(line) - here), std::abs(reader.MicrosecondsAt(barEnd) - here));
    on += off <= (kOnLine + 1e-9) * 1e6 / 60 + halfTick ? 1 : 0;
  }
  return on;
}

midi::TempoMap FixedTempoMap(double bpm) {
  return midi::TempoMap({{0, static_cast<std::uint32_t>(std::llround(60e6 / bpm))}});
}

}  // namespace velmora::convert
