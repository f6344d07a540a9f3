#include "fuzz/untrusted_bytes.h"

#include <cstdlib>
#include <vector>

#include "convert/channel_names.h"
#include "convert/conversion_options.h"
#include "convert/converter_state.h"
#include "convert/log_scanner.h"
#include "convert/register_log.h"
#include "midi/channel_tracks.h"
#include "midi/midi_file.h"
#include "midi/track_buffer.h"

namespace velmora::fuzz {

void ConvertUntrustedBytes(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return;
  auto& options = basVelmora::ConversionOptions;
  options.StereoSound = (data[0] & 1) != 0;
  options.PatchChanges = (data[0] & 2) != 0;
  options.VolumeLevels = (data[0] & 4) != 0;
  options.PitchBend = (data[0] & 8) != 0;
  options.OldPitchBend = (data[0] & 16) != 0 && options.PitchBend;
  options.DACSupport = (data[0] & 32) != 0;

  basVelmora::ResetConverter();
  const basVelmora::LoadResult loaded =
      basVelmora::LoadGymBytes(std::vector<std::uint8_t>(data + 1, data + size), "input");
  if (!loaded.Loaded) {
    if (loaded.Error.empty()) std::abort();  // a failure must say why
    return;
  }
  const basVelmora::ScanReport report = basVelmora::ScanGymLog();
  const auto& log = basVelmora::RegisterLog;
  if (report.IgnoredTrailingBytes < 0 ||
      static_cast<std::size_t>(log.ReadPosition) + static_cast<std::size_t>(report.IgnoredTrailingBytes) !=
          log.Bytes.size()) {
    std::abort();  // the scan must account for every byte
  }
  const std::string fault = MIDI::FinishTrack();
  const auto& track = MIDI::TrackBuffer;
  if (static_cast<std::size_t>(track.WriteIndex) != track.Bytes.size()) std::abort();
  if (!fault.empty()) return;
  if (track.Bytes.size() < 216 || track.Bytes[track.Bytes.size() - 3] != 0xFF) std::abort();

  // The same track split by channel: only a pause too long for a delta time may stop it.
  const MIDI::ChannelSplit split = MIDI::SplitTrackByChannel(track.Bytes, "input", basVelmora::ChannelTrackNames());
  if (!split.Fault.empty()) {
    if (split.Fault.find("2^28") == std::string::npos) std::abort();
    return;
  }
  if (split.Tracks.size() < 2) std::abort();  // the set-up alone gives channel tracks
  for (const MIDI::NamedTrack& named : split.Tracks) {
    const auto& bytes = named.Bytes;
    if (bytes.size() < 8 || bytes[bytes.size() - 3] != 0xFF || bytes[bytes.size() - 2] != 0x2F) std::abort();
  }
}

}  // namespace velmora::fuzz
