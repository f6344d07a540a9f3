// What the split by channel writes into every track, whether the track is
// split in one pass or in stretches side by side.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "midi/event_bytes.h"
#include "midi/track.h"

namespace velmora::midi::channel_parts {

inline constexpr std::uint8_t kTrackNameMeta = 0x03;
inline constexpr std::uint8_t kDrumChannel = 9;
inline constexpr std::uint8_t kEndOfTrack[] = {0xFF, kEndOfTrackMeta, 0x00};

inline std::string LongPause(const std::string& what, const std::string& longest) {
  return what + " " + longest + " or more, which a MIDI delta time cannot hold";
}

inline std::size_t NameEventSize(const std::string& text) {
  return 1 + 2 + static_cast<std::size_t>(VariableLengthSize(static_cast<std::uint32_t>(text.size()))) + text.size();
}

// A meta event of text at delta 0: a track name, a text, a copyright.
inline void AppendTextEvent(std::vector<std::uint8_t>& out, std::uint8_t kind, const std::string& text) {
  out.insert(out.end(), {0x00, 0xFF, kind});
  AppendVariableLength(out, static_cast<std::uint32_t>(text.size()));
  out.insert(out.end(), text.begin(), text.end());
}

inline void AppendNameEvent(std::vector<std::uint8_t>& out, const std::string& text) {
  AppendTextEvent(out, kTrackNameMeta, text);
}

}  // namespace velmora::midi::channel_parts
