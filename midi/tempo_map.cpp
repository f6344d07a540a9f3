#include "midi/tempo_map.h"

#include <algorithm>
#include <cmath>

#include "midi/event_bytes.h"
#include "midi/track.h"
#include "midi/track_reader.h"

namespace velmora::midi {
namespace {

constexpr double kMicrosecondsPerFrame = 1e6 / 60;
constexpr double kSameMoment = 500;  // microseconds
constexpr std::uint8_t kTimeSignature[] = {0xFF, 0x58, 0x04, 0x04, 0x02, 0x18, 0x08};  // 4/4, 24 clocks, 8 32nds
constexpr std::uint8_t kEndOfTrack[] = {0xFF, kEndOfTrackMeta, 0x00};

void AppendTempo(std::vector<std::uint8_t>& out, std::uint32_t microseconds) {
  out.insert(out.end(), {0xFF, 0x51, 0x03, static_cast<std::uint8_t>(microseconds >> 16),
                         static_cast<std::uint8_t>(microseconds >> 8), static_cast<std::uint8_t>(microseconds)});
}

}  // namespace

TempoMap::TempoMap(std::vector<TempoChange> changes) : changes_(std::move(changes)) {
  if (changes_.empty() || changes_.front().Tick != 0) changes_.insert(changes_.begin(), TempoChange{});
  double at = 0;
  for (std::size_t i = 0; i < changes_.size(); ++i) {
    if (i > 0) {
      at += static_cast<double>(changes_[i].Tick - changes_[i - 1].Tick) * changes_[i - 1].MicrosecondsPerQuarter /
            kTempoTicksPerQuarter;
    }
    starts_.push_back(at);
  }
}

double TempoMap::MicrosecondsAt(std::uint64_t tick) const {
  const auto after = std::upper_bound(changes_.begin(), changes_.end(), tick,
                                      [](std::uint64_t t, const TempoChange& change) { return t < change.Tick; });
  const auto i = static_cast<std::size_t>(after - changes_.begin()) - 1;
  return starts_[i] + static_cast<double>(tick - changes_[i].Tick) * changes_[i].MicrosecondsPerQuarter /
                          kTempoTicksPerQuarter;
}

std::uint64_t TempoMap::TickAt(double microseconds) const {
  const auto after = std::upper_bound(starts_.begin(), starts_.end(), microseconds + kSameMoment);
  const auto i = static_cast<std::size_t>(std::max<std::ptrdiff_t>(after - starts_.begin(), 1)) - 1;
  const double ticks = (microseconds - starts_[i]) * kTempoTicksPerQuarter / changes_[i].MicrosecondsPerQuarter;
  return changes_[i].Tick + static_cast<std::uint64_t>(std::max(0.0, std::round(ticks)));
}

std::vector<std::uint8_t> TempoEvents(const TempoMap& map, std::uint64_t& lastTick) {
  // The time signature at delta 0, then the tempos.
  std::vector<std::uint8_t> out(1 + std::size(kTimeSignature), 0);
  std::copy(std::begin(kTimeSignature), std::end(kTimeSignature), out.begin() + 1);
  std::uint64_t tick = 0;
  for (const TempoChange& change : map.Changes()) {
    AppendVariableLength(out, static_cast<std::uint32_t>(change.Tick - tick));
    AppendTempo(out, change.MicrosecondsPerQuarter);
    tick = change.Tick;
  }
  lastTick = tick;
  return out;
}

std::string LongestPauseOn(const TempoMap& map) {
  const double hours = map.MicrosecondsAt(static_cast<std::uint64_t>(kMaxDelta) + 1) / 3.6e9;
  return "2^28 ticks (about " + std::to_string(std::max<long long>(1, std::llround(hours))) + " hours at this tempo)";
}

RetimedTrack RetimeTrack(std::span<const std::uint8_t> track, const TempoMap& map, bool withTempo) {
  RetimedTrack retimed;
  std::vector<std::uint8_t>& out = retimed.Bytes;
  out.reserve(track.size() + track.size() / 4 + 64);
  std::uint64_t last = 0;  // the tick of the last event written
  bool tooLong = false;
  auto appendDelta = [&](std::uint64_t tick) {
    tick = std::max(tick, last);  // rounding never reorders events
    const std::uint64_t delta = tick - last;
    if (delta > static_cast<std::uint64_t>(kMaxDelta)) tooLong = true;
    AppendVariableLength(out, static_cast<std::uint32_t>(std::min<std::uint64_t>(delta, kMaxDelta)));
    last = tick;
  };
  const std::vector<TempoChange>& changes = map.Changes();
  std::size_t nextChange = 0;
  auto appendTempoUpTo = [&](std::uint64_t tick) {
    while (withTempo && nextChange < changes.size() && changes[nextChange].Tick <= tick) {
      appendDelta(changes[nextChange].Tick);
      if (nextChange == 0) {
        out.insert(out.end(), std::begin(kTimeSignature), std::end(kTimeSignature));
        out.push_back(0);
      }
      AppendTempo(out, changes[nextChange].MicrosecondsPerQuarter);
      ++nextChange;
    }
  };
  std::uint64_t endFrames = 0;
  const bool read = ReadSingleTrack(track, endFrames, [&](std::uint64_t frames, int, auto message) {
    const std::uint64_t tick = map.TickAt(static_cast<double>(frames) * kMicrosecondsPerFrame);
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
  appendTempoUpTo(std::max(endTick, last));
  appendDelta(endTick);
  out.insert(out.end(), std::begin(kEndOfTrack), std::end(kEndOfTrack));
  retimed.EndTick = last;
  if (tooLong) {
    retimed.Fault = {FaultKind::PauseTooLong, "a pause of " + LongestPauseOn(map) + " or more, which a MIDI delta time cannot hold"};
    out.clear();
  }
  return retimed;
}

}  // namespace velmora::midi
