#include "midi/settled_notes.h"

#include <array>

#include "midi/track.h"

namespace velmora::midi {

void SettleNotes(TrackMessages& track) {
  // By channel and key, the note on of the note sounding.
  constexpr std::size_t kNone = static_cast<std::size_t>(-1);
  std::array<std::size_t, 16 * 128> sounding;
  sounding.fill(kNone);
  TimedMessages& events = track.Messages;
  for (std::size_t i = 0; i < events.size(); ++i) {
    TimedMessage& event = events[i];
    if (!event.Kept) continue;  // left out by a pass before
    const int kind = event.Message[0] & 0xF0;
    if (kind != kNoteOn && kind != kNoteOff) continue;
    std::size_t& on = sounding[static_cast<std::size_t>(event.Message[0] & 0x0F) * 128 + (event.Message[1] & 0x7F)];
    if (kind == kNoteOn && event.Message[2] != 0) {
      on = i;
    } else if (on != kNone) {
      // Struck and ended at once: no note at all. A key struck, ended and
      // struck again at one tick is so one note, the last.
      if (events[on].Time == event.Time) {
        events[on].Kept = false;
        event.Kept = false;
      }
      on = kNone;
    }
  }
}

}  // namespace velmora::midi
