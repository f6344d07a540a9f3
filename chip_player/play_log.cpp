/*
 * Renders a VGM log through libgme into interleaved 16-bit stereo, a block at a time, then folds
 * that to mono floats; a libgme error discards everything rendered so far.
 */
#include "chip_player/play_log.h"

#include <gme/gme.h>

#include <algorithm>
#include <memory>

namespace velmora::chip_player {

std::vector<float> PlayVgm(std::span<const std::uint8_t> vgm, double seconds) {
  const std::unique_ptr<Music_Emu, void (*)(Music_Emu*)> emu(gme_new_emu(gme_vgm_type, kRate), gme_delete);
  // The negated test also refuses a NaN length.
  if (!emu || !(seconds > 0)) return {};
  if (gme_load_data(emu.get(), vgm.data(), static_cast<long>(vgm.size())) != nullptr) return {};
  // A voice starts with its key on: the silence before it must not end the track.
  gme_ignore_silence(emu.get(), 1);
  if (gme_start_track(emu.get(), 0) != nullptr) return {};
  const auto frames = static_cast<std::size_t>(seconds * kRate);
  std::vector<short> stereo(frames * 2);
  constexpr std::size_t kBlock = 8192;
  for (std::size_t at = 0; at < stereo.size();) {
    // Counts single samples, not stereo pairs; block and total are both even, so no pair is split.
    const std::size_t count = std::min(kBlock, stereo.size() - at);
    if (gme_play(emu.get(), static_cast<int>(count), stereo.data() + at) != nullptr) return {};
    at += count;
  }
  std::vector<float> mono(frames);
  for (std::size_t i = 0; i < frames; ++i) {
    // Averages and scales in one division: -32768 on both sides gives -1.0, 32767 just under 1.0.
    mono[i] = (static_cast<float>(stereo[2 * i]) + static_cast<float>(stereo[2 * i + 1])) / 65536.0f;
  }
  return mono;
}

}  // namespace velmora::chip_player
