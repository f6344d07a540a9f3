/*
 * Converts between ticks and microseconds over a list of tempo changes, and moves a track timed in
 * frames onto those ticks. The constructor works out the time at which each change starts; a
 * conversion then finds the change in force and counts on from it at that tempo. RetimeTrack turns
 * each event's frame into a tick through a forward Reader and weaves the map's own events in
 * between.
 */
#include "midi/tempo_map.h"

#include <algorithm>
#include <cmath>

#include "midi/event_bytes.h"
#include "midi/map_events.h"
#include "midi/round_half_away.h"
#include "midi/track.h"
#include "midi/track_reader.h"

namespace velmora::midi {
using namespace map_events;

namespace {

constexpr double kSameMoment = 500;  // microseconds

}  // namespace

TempoMap::TempoMap(std::vector<TempoChange> changes, std::vector<MetreChange> metres)
    : changes_(std::move(changes)), metres_(std::move(metres)) {
  // A change at tick 0 has to exist: ChangeAtTick steps back one from the first later change and
  // would otherwise run off the front.
  if (changes_.empty() || changes_.front().Tick != 0) changes_.insert(changes_.begin(), TempoChange{});
  if (metres_.empty() || metres_.front().Tick != 0) metres_.insert(metres_.begin(), MetreChange{});
  double at = 0;
  for (std::size_t i = 0; i < changes_.size(); ++i) {
    if (i > 0) {
      // At 500000 a quarter, 1920 ticks add 1920 * 500000 / 960 = 1000000 microseconds. The ticks
      // are unsigned, so they must ascend.
      at += static_cast<double>(changes_[i].Tick - changes_[i - 1].Tick) * changes_[i - 1].MicrosecondsPerQuarter /
            kTempoTicksPerQuarter;
    }
    starts_.push_back(at);
  }
}

std::size_t TempoMap::ChangeAtTick(std::uint64_t tick) const {
  const auto after = std::upper_bound(changes_.begin(), changes_.end(), tick,
                                      [](std::uint64_t t, const TempoChange& change) { return t < change.Tick; });
  return static_cast<std::size_t>(after - changes_.begin()) - 1;
}

// Of several changes within the slack the last one wins. A time more than the slack before 0 finds
// none and gets the first.
std::size_t TempoMap::ChangeAtTime(double microseconds) const {
  const auto after = std::upper_bound(starts_.begin(), starts_.end(), microseconds + kSameMoment);
  return static_cast<std::size_t>(std::max<std::ptrdiff_t>(after - starts_.begin(), 1)) - 1;
}

double TempoMap::MicrosecondsIn(std::size_t i, std::uint64_t tick) const {
  return starts_[i] + static_cast<double>(tick - changes_[i].Tick) * changes_[i].MicrosecondsPerQuarter /
                          kTempoTicksPerQuarter;
}

std::uint64_t TempoMap::TickIn(std::size_t i, double microseconds) const {
  const double ticks = (microseconds - starts_[i]) * kTempoTicksPerQuarter / changes_[i].MicrosecondsPerQuarter;
  // A time just before its change gives a negative count, held at 0: at 500000 a quarter, 300
  // microseconds early is -0.576 ticks, rounded to -1, and lands on the change's own tick.
  return changes_[i].Tick + static_cast<std::uint64_t>(std::max(0.0, RoundHalfAway(ticks)));
}

double TempoMap::MicrosecondsAt(std::uint64_t tick) const { return MicrosecondsIn(ChangeAtTick(tick), tick); }

std::uint64_t TempoMap::TickAt(double microseconds) const { return TickIn(ChangeAtTime(microseconds), microseconds); }

// Uses the same slack as ChangeAtTime, so it gives the same tick as the map's own TickAt, whatever
// the order of calls.
std::uint64_t TempoMap::Reader::TickAt(double microseconds) {
  const std::vector<double>& starts = map_.starts_;
  if (byTime_ > 0 && starts[byTime_] > microseconds + kSameMoment) {
    byTime_ = map_.ChangeAtTime(microseconds);
  }
  while (byTime_ + 1 < starts.size() && starts[byTime_ + 1] <= microseconds + kSameMoment) ++byTime_;
  return map_.TickIn(byTime_, microseconds);
}

double TempoMap::Reader::MicrosecondsAt(std::uint64_t tick) {
  const std::vector<TempoChange>& changes = map_.changes_;
  // Needs no check for index 0, as the first change is at tick 0 and no tick is below it.
  if (changes[byTick_].Tick > tick) {
    byTick_ = map_.ChangeAtTick(tick);
  }
  while (byTick_ + 1 < changes.size() && changes[byTick_ + 1].Tick <= tick) ++byTick_;
  return map_.MicrosecondsIn(byTick_, tick);
}

std::vector<std::uint8_t> TempoEvents(const TempoMap& map, std::uint64_t& lastTick) {
  std::vector<std::uint8_t> out;
  std::uint64_t tick = 0;
  for (const MapEvent& event : EventsOf(map)) {
    AppendVariableLength(out, static_cast<std::uint32_t>(event.Tick - tick));
    AppendMapEvent(out, event);
    tick = event.Tick;
  }
  lastTick = tick;
  return out;
}

std::string LongestPauseOn(const TempoMap& map) {
  // At 500000 a quarter, 2^28 ticks are about 139810 seconds, or 38.8 hours, given as 39.
  const double hours = map.MicrosecondsAt(static_cast<std::uint64_t>(kMaxDelta) + 1) / 3.6e9;
  return "2^28 ticks (about " + std::to_string(std::max<long long>(1, std::llround(hours))) + " hours at this tempo)";
}

// RetimeTrackSideBySide follows the same steps per stretch, so a change to the order or rounding
// belongs in both.
RetimedTrack RetimeTrack(std::span<const std::uint8_t> track, const TempoMap& map, bool withTempo) {
  RetimedTrack retimed;
  std::vector<std::uint8_t>& out = retimed.Bytes;
  out.reserve(track.size() + track.size() / 4 + 64);
  std::uint64_t last = 0;  // the tick of the last event written
  bool tooLong = false;
  auto appendDelta = [&](std::uint64_t tick) {
    tick = std::max(tick, last);  // rounding never reorders events
    const std::uint64_t delta = tick - last;
    // A delta too long is cut to the limit and only flagged; the bytes are thrown away at the end.
    if (delta > static_cast<std::uint64_t>(kMaxDelta)) tooLong = true;
    AppendVariableLength(out, static_cast<std::uint32_t>(std::min<std::uint64_t>(delta, kMaxDelta)));
    last = tick;
  };
  const std::vector<MapEvent> events = EventsOf(map);
  std::size_t nextChange = 0;
  auto appendTempoUpTo = [&](std::uint64_t tick) {
    while (withTempo && nextChange < events.size() && events[nextChange].Tick <= tick) {
      appendDelta(events[nextChange].Tick);
      AppendMapEvent(out, events[nextChange]);
      ++nextChange;
    }
  };
  std::uint64_t endFrames = 0;
  TempoMap::Reader reader(map);
  const bool read = ReadSingleTrack(track, endFrames, [&](std::uint64_t frames, int, auto message) {
    const std::uint64_t tick = reader.TickAt(static_cast<double>(frames) * kMicrosecondsPerFrame);
    appendTempoUpTo(tick);
    appendDelta(tick);
    out.insert(out.end(), message.begin(), message.end());
  });
  if (!read) {
    retimed.Fault = {FaultKind::NotATrack, "the converted track is damaged and cannot be given a tempo map"};
    out.clear();
    return retimed;
  }
  const std::uint64_t endTick = map.TickAt(static_cast<double>(endFrames) * kMicrosecondsPerFrame);
  // Map events later than both the end and the last event written are left out.
  appendTempoUpTo(std::max(endTick, last));
  appendDelta(endTick);
  out.insert(out.end(), std::begin(kEndOfTrack), std::end(kEndOfTrack));
  // Can lie past endTick, as appendDelta never goes back.
  retimed.EndTick = last;
  if (tooLong) {
    retimed.Fault = {FaultKind::PauseTooLong, "a pause of " + LongestPauseOn(map) + " or more, which a MIDI delta time cannot hold"};
    out.clear();
  }
  return retimed;
}

}  // namespace velmora::midi
