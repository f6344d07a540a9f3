// The retime in stretches of the track side by side. An event's tick is the
// highest its own and those before it give (rounding never reorders events),
// and the map's events before it are those up to that tick: so each stretch
// is retimed apart once the highest tick before it is known.
#include <algorithm>
#include <cstring>

#include "midi/event_bytes.h"
#include "midi/map_events.h"
#include "threads/side_by_side.h"
#include "midi/tempo_map.h"
#include "midi/track.h"
#include "midi/track_reader.h"

namespace velmora::midi {
namespace {

using namespace map_events;

struct Stretch {
  TrackStretch Part;
  std::uint64_t Highest = 0;  // of its events' ticks, as the map gives them
  std::size_t Size = 0;       // of its retimed bytes
  bool TooLong = false;

  template <typename OnEvent>
  void Read(OnEvent onEvent) const {
    std::uint64_t ignored = 0;
    ReadSingleTrack(Part.Events, ignored, [&](std::uint64_t frames, int, auto message) { onEvent(Part.Start + frames, message); });
  }
};

// Writes deltas and the map's events from where the retime stands: at
// `Out`, or only counting their bytes where it is null.
struct RetimeWriter {
  std::uint8_t* Out;
  std::span<const MapEvent> Map;
  bool WithTempo;
  std::uint64_t Last;  // the tick of the last event written
  std::size_t Next;    // the map's next event
  bool TooLong = false;
  std::size_t Size = 0;

  void Put(const std::uint8_t* bytes, std::size_t size) {
    if (Out != nullptr) std::memcpy(Out + Size, bytes, size);
    Size += size;
  }
  void Delta(std::uint64_t tick) {
    tick = std::max(tick, Last);
    const std::uint64_t delta = tick - Last;
    if (delta > static_cast<std::uint64_t>(kMaxDelta)) TooLong = true;
    std::uint8_t bytes[5];
    Put(bytes, static_cast<std::size_t>(WriteVariableLength(bytes, static_cast<std::uint32_t>(std::min<std::uint64_t>(delta, kMaxDelta)))));
    Last = tick;
  }
  void MapUpTo(std::uint64_t tick) {
    while (WithTempo && Next < Map.size() && Map[Next].Tick <= tick) {
      Delta(Map[Next].Tick);
      std::vector<std::uint8_t> event;
      AppendMapEvent(event, Map[Next]);
      Put(event.data(), event.size());
      ++Next;
    }
  }
};

}  // namespace

RetimedTrack RetimeTrackSideBySide(std::span<const std::uint8_t> track, const TempoMap& map, bool withTempo,
                                   std::size_t stretchBytes, unsigned threads) {
  RetimedTrack retimed;
  std::uint64_t endFrames = 0;
  const std::vector<TrackStretch> cut = CutTrackSideBySide(track, stretchBytes, endFrames);
  if (cut.empty()) {
    retimed.Fault = {FaultKind::NotATrack, "the converted track is damaged and cannot be given a tempo map"};
    return retimed;
  }
  std::vector<Stretch> stretches(cut.size());
  for (std::size_t s = 0; s < cut.size(); ++s) stretches[s].Part = cut[s];
  // Reading the map again costs less than keeping millions of ticks.
  auto tickOf = [](TempoMap::Reader& reader, std::uint64_t frames) {
    return reader.TickAt(static_cast<double>(frames) * kMicrosecondsPerFrame);
  };
  threads::RunSideBySide(stretches.size(), [&](std::size_t s) {
    Stretch& stretch = stretches[s];
    TempoMap::Reader reader(map);
    stretch.Read([&](std::uint64_t frames, auto) { stretch.Highest = std::max(stretch.Highest, tickOf(reader, frames)); });
  }, threads);
  const std::vector<MapEvent> events = EventsOf(map);
  auto mapEventsUpTo = [&](std::uint64_t tick) {
    return static_cast<std::size_t>(
        std::upper_bound(events.begin(), events.end(), tick, [](std::uint64_t t, const MapEvent& e) { return t < e.Tick; }) -
        events.begin());
  };
  // Each stretch from the highest tick before it, and the map's events up to
  // it; every stretch but the first has events before it. Its bytes counted,
  // then written in their place.
  std::vector<std::uint64_t> before(stretches.size(), 0);
  for (std::size_t s = 1; s < stretches.size(); ++s) before[s] = std::max(before[s - 1], stretches[s - 1].Highest);
  auto retime = [&](std::size_t s, std::uint8_t* out) {
    Stretch& stretch = stretches[s];
    RetimeWriter writer{out, events, withTempo, before[s], s == 0 ? 0 : mapEventsUpTo(before[s])};
    TempoMap::Reader reader(map);
    stretch.Read([&](std::uint64_t frames, auto message) {
      const std::uint64_t tick = tickOf(reader, frames);
      writer.MapUpTo(tick);
      writer.Delta(tick);
      writer.Put(message.data(), message.size());
    });
    if (s + 1 == stretches.size()) {
      // The last stretch ends the track.
      const std::uint64_t endTick = map.TickAt(static_cast<double>(endFrames) * kMicrosecondsPerFrame);
      writer.MapUpTo(std::max(endTick, writer.Last));
      writer.Delta(endTick);
      writer.Put(kEndOfTrack, sizeof kEndOfTrack);
      retimed.EndTick = writer.Last;
    }
    stretch.Size = writer.Size;
    stretch.TooLong = writer.TooLong;
  };
  threads::RunSideBySide(stretches.size(), [&](std::size_t s) { retime(s, nullptr); }, threads);
  std::vector<std::size_t> at{0};
  for (const Stretch& stretch : stretches) {
    if (stretch.TooLong) {
      retimed.Fault = {FaultKind::PauseTooLong, "a pause of " + LongestPauseOn(map) + " or more, which a MIDI delta time cannot hold"};
      return retimed;
    }
    at.push_back(at.back() + stretch.Size);
  }
  retimed.Bytes.resize(at.back());
  threads::RunSideBySide(stretches.size(), [&](std::size_t s) { retime(s, retimed.Bytes.data() + at[s]); }, threads);
  return retimed;
}

}  // namespace velmora::midi
