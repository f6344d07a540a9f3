#include "midi/markers.h"

#include "midi/event_bytes.h"
#include "midi/track.h"

namespace velmora::midi {
namespace {

// The bytes of the event at `at`, its status byte first; 0 when it is cut
// short or is no event a closed track holds.
std::size_t EventSize(std::span<const std::uint8_t> track, std::size_t at) {
  const std::size_t left = track.size() - at;
  const std::uint8_t status = track[at];
  if (status == kMetaEvent || status == 0xF0 || status == 0xF7) {
    // A meta event's kind, or none for a system exclusive one, then its length.
    std::size_t position = at + (status == kMetaEvent ? 2 : 1);
    std::uint32_t length = 0;
    for (int size = 0;; ++size) {
      if (position >= track.size() || size == 4) return 0;
      const std::uint8_t byte = track[position++];
      length = length << 7 | (byte & 0x7Fu);
      if ((byte & 0x80) == 0) break;
    }
    return length <= track.size() - position ? position - at + length : 0;
  }
  const int kind = status & 0xF0;
  const std::size_t size = kind == kProgramChange || kind == 0xD0 ? 2 : kind >= 0x80 ? 3 : 0;
  return size <= left ? size : 0;
}

void AppendMarker(std::vector<std::uint8_t>& out, std::uint64_t delta, const Marker& marker) {
  const std::string& text = marker.Text;
  AppendVariableLength(out, static_cast<std::uint32_t>(delta));
  out.push_back(kMetaEvent);
  out.push_back(marker.Kind);
  AppendVariableLength(out, static_cast<std::uint32_t>(text.size()));
  out.insert(out.end(), text.begin(), text.end());
}

}  // namespace

std::vector<std::uint8_t> InsertMarkers(std::span<const std::uint8_t> track, std::span<const Marker> markers) {
  std::vector<std::uint8_t> out;
  out.reserve(track.size() + markers.size() * 16);
  std::size_t next = 0;  // the next marker to place
  std::uint64_t time = 0, written = 0;  // of the event read, of the last event written
  std::size_t position = 0;
  std::size_t copied = 0;  // the track's bytes before this are in `out`
  // The events between markers are copied as they are, a stretch at a time.
  auto copyTo = [&](std::size_t end) {
    out.insert(out.end(), track.begin() + static_cast<std::ptrdiff_t>(copied), track.begin() + static_cast<std::ptrdiff_t>(end));
    copied = end;
  };
  while (position < track.size()) {
    const std::size_t eventStart = position;
    std::uint32_t delta = 0;
    for (int size = 0;; ++size) {
      if (position >= track.size() || size == 4) return {};
      const std::uint8_t byte = track[position++];
      delta = delta << 7 | (byte & 0x7Fu);
      if ((byte & 0x80) == 0) break;
    }
    time += delta;
    if (position >= track.size()) return {};
    const std::size_t size = EventSize(track, position);
    if (size == 0) return {};
    const bool end = track[position] == kMetaEvent && track[position + 1] == kEndOfTrackMeta;
    if (next < markers.size() && (markers[next].Time <= time || end)) {
      copyTo(eventStart);
      for (; next < markers.size() && (markers[next].Time <= time || end); ++next) {
        AppendMarker(out, markers[next].Time - written, markers[next]);
        written = markers[next].Time;
      }
      // An end of track before a marker moves to the marker.
      const std::uint64_t at = std::max(time, written);
      AppendVariableLength(out, static_cast<std::uint32_t>(at - written));
      copied = position;
      written = at;
    } else {
      written = time;
    }
    position += size;
    if (end) {
      if (position != track.size()) return {};
      copyTo(position);
      return out;
    }
  }
  return {};
}

}  // namespace velmora::midi
