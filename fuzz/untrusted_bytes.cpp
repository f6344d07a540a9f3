#include "fuzz/untrusted_bytes.h"

#include <cstdlib>
#include <span>

#include "convert/analysis/dac_sample_follower.h"
#include "convert/analysis/drum_keys.h"
#include "convert/passes/channel_names.h"
#include "convert/scan/conversion.h"
#include "convert/input/load_input.h"
#include "midi/channel_tracks.h"
#include "midi/timed_events.h"

namespace velmora::fuzz {

void ConvertUntrustedBytes(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return;
  convert::Switches switches;
  switches.StereoSound = (data[0] & 1) != 0;
  switches.PatchChanges = (data[0] & 2) != 0;
  switches.VolumeLevels = (data[0] & 4) != 0;
  switches.PitchBend = (data[0] & 8) != 0;
  switches.OldPitchBend = (data[0] & 16) != 0;
  switches.DACSupport = (data[0] & 32) != 0;

  const convert::LoadedLog loaded = convert::DecodeInput(std::vector<std::uint8_t>(data + 1, data + size), "input");
  if (loaded.Failure) {
    if (loaded.Failure->Message.empty()) std::abort();  // a failure must say why
    return;
  }
  convert::Options options = convert::Options::FromSwitches(switches);
  if ((data[0] & 64) != 0) options.Psg = convert::PsgNotes::Audible;
  const bool sampleDrums = (data[0] & 128) != 0;
  if (sampleDrums) options.Drums = convert::DrumSource::Samples;
  convert::Conversion conversion(options);
  convert::DacSampleFollower dacSamples;
  if (sampleDrums) conversion.FollowDacSamples(dacSamples);
  const std::span<const std::uint8_t> commands(loaded.Commands.data(), loaded.Commands.size());
  const convert::ScanReport report = conversion.ScanGymLog(commands);
  // The scan must account for every byte: only a cut command at the end is left over.
  if (report.IgnoredTrailingBytes < 0 || report.IgnoredTrailingBytes > 3 ||
      static_cast<std::size_t>(report.IgnoredTrailingBytes) > commands.size()) {
    std::abort();
  }
  const convert::FinishedTrack finished = conversion.Finish();
  std::span<const std::uint8_t> track = finished.Track.Bytes();
  if (!finished.Fault.empty()) return;
  if (track.size() < 215 || track[track.size() - 3] != 0xFF) std::abort();
  midi::MergedTrack withDrums;
  if (sampleDrums) {
    dacSamples.AddStreamedSamples(loaded.Streams);
    const convert::DrumKit kit = dacSamples.Finish(conversion.Frames());
    if (kit.Samples.size() > convert::DacSampleFollower::kKitLimit) std::abort();
    for (const convert::DrumHit& hit : kit.Hits) {
      if (hit.Sample < 0 || static_cast<std::size_t>(hit.Sample) >= kit.Samples.size() || hit.EndFrame <= hit.Frame) {
        std::abort();
      }
    }
    withDrums = midi::MergeTimedEvents(track, convert::DrumHitEvents(kit));
    if (!withDrums.Fault.empty()) {
      if (withDrums.Fault.find("2^28") == std::string::npos) std::abort();
      return;
    }
    track = withDrums.Bytes;
  }

  // The same track split by channel: only a pause too long for a delta time may stop it.
  const midi::ChannelSplit split = midi::SplitTrackByChannel(track, "input", convert::ChannelTrackNames());
  if (!split.Fault.empty()) {
    if (split.Fault.find("2^28") == std::string::npos) std::abort();
    return;
  }
  if (split.Tracks.size() < 2) std::abort();  // the set-up alone gives channel tracks
  for (const midi::NamedTrack& named : split.Tracks) {
    const auto& bytes = named.Bytes;
    if (bytes.size() < 8 || bytes[bytes.size() - 3] != 0xFF || bytes[bytes.size() - 2] != 0x2F) std::abort();
  }
}

}  // namespace velmora::fuzz
