// Finding a song's loop in the log itself, for a GYM rip (a recording of the
// song played through once or twice, often fading out) or a VGM whose header
// gives none: from some frame on, what makes the sound is what it was one
// loop earlier, to the end of the music.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <new>
#include <span>
#include <utility>
#include <vector>

#include "convert/commands/log_loop.h"
#include "midi/large_buffer_allocator.h"

namespace velmora::convert {

// What each frame of the log plays, as digests: of the notes, pitches,
// voices, pans and PSG tones and noise written in it, a register counted
// only when its value changes (key writes always). The levels (total levels
// and PSG attenuations) are left out, so that a fade still repeats the
// music, and so are the timers and the DAC's samples, whose writes drift
// from pass to pass. An empty frame has digest 0.
// Millions of frames in a long log: taken in huge pages, and left unset
// where they are sized, so that a page is first touched where it is written.
template <typename T>
struct UnsetLargeBuffer : midi::LargeBufferAllocator<T> {
  using value_type = T;
  template <typename U>
  struct rebind {
    using other = UnsetLargeBuffer<U>;
  };
  UnsetLargeBuffer() = default;
  template <typename U>
  UnsetLargeBuffer(const UnsetLargeBuffer<U>&) {}  // NOLINT: allocators convert implicitly
  template <typename U>
  void construct(U* at) noexcept {
    ::new (static_cast<void*>(at)) U;
  }
  template <typename U, typename... Arguments>
  void construct(U* at, Arguments&&... arguments) {
    ::new (static_cast<void*>(at)) U(std::forward<Arguments>(arguments)...);
  }
};

struct FrameDigests {
  template <typename T>
  using Frames = std::vector<T, UnsetLargeBuffer<T>>;

  Frames<std::uint64_t> Sound;
  // The same, every write counted as it comes, to tell where a repeat
  // begins when a write matches the value before it.
  Frames<std::uint64_t> Written;
  // Where each frame's commands begin in the stream; one more for the end.
  Frames<std::uint32_t> Offsets;
};

// The log is digested in parts of `partBytes` side by side, each from a
// frame's start, so that the digests do not depend on the processors; the
// frames and their written digests are those of one part. At most `threads`
// work at once (0: one for each usable processor), here and below.
// `read` is told of each stretch of the log once it is digested, so that
// its memory can go before the scan reads it again.
inline constexpr std::size_t kDigestPart = std::size_t{4} << 20;
using StretchRead = std::function<void(std::span<const std::uint8_t>)>;
FrameDigests DigestFrames(std::span<const std::uint8_t> commands, std::size_t partBytes = kDigestPart,
                          unsigned threads = 0, const StretchRead& read = {});

// The loop: of the repeats that last at least one loop and go on to within
// a quarter of a loop of the music's end, the one over the most frames that
// sound, from the earliest frame it starts at. None for a log that does not
// repeat, or whose repeat is shorter than two seconds.
std::optional<LogLoop> FindLoop(const FrameDigests& digests, unsigned threads = 0);

inline std::optional<LogLoop> FindLoop(std::span<const std::uint8_t> commands, unsigned threads = 0,
                                       const StretchRead& read = {}) {
  return FindLoop(DigestFrames(commands, kDigestPart, threads, read), threads);
}

}  // namespace velmora::convert
