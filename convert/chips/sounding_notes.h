// Which notes the track has turned on and not yet off, so that the notes
// still held when the log ends can be ended with it.
#pragma once

#include <array>
#include <bitset>
#include <cstddef>

namespace velmora::convert {

class SoundingNotes {
 public:
  static constexpr int kChannels = 16;
  static constexpr int kNotes = 128;

  void Start(int channel, int note) { notes_[ChannelIndex(channel)].set(NoteIndex(note)); }
  void Stop(int channel, int note) { notes_[ChannelIndex(channel)].reset(NoteIndex(note)); }

  // Calls `visit(channel, note)` for every sounding note, in channel order,
  // then note order.
  template <typename Visit>
  void ForEach(Visit&& visit) const {
    for (int channel = 0; channel < kChannels; ++channel) {
      const auto& notes = notes_[ChannelIndex(channel)];
      if (notes.none()) continue;
      for (int note = 0; note < kNotes; ++note)
        if (notes.test(NoteIndex(note))) visit(channel, note);
    }
  }

  bool operator==(const SoundingNotes&) const = default;

 private:
  static std::size_t ChannelIndex(int channel) { return static_cast<std::size_t>(channel) & 0x0F; }
  static std::size_t NoteIndex(int note) { return static_cast<std::size_t>(note) & 0x7F; }

  std::array<std::bitset<kNotes>, kChannels> notes_{};
};

}  // namespace velmora::convert
