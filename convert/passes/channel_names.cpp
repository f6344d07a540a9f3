/*
 * Supplies track names for a split file, by fixed channel number for the channels and from the
 * tags or file name for the song.
 */
#include "convert/passes/channel_names.h"

#include <filesystem>
#include <string>

namespace velmora::convert {
namespace {

constexpr int kFirstFmChannel = 0;
constexpr int kFmChannelCount = 6;
constexpr int kDacChannel = 9;
constexpr int kFirstPsgToneChannel = 10;
constexpr int kPsgToneCount = 3;
constexpr int kPsgNoiseChannel = 13;

}  // namespace

midi::ChannelNames ChannelTrackNames() {
  midi::ChannelNames names;
  // This must run first, since the names below overwrite it. Channels 6 to 8 keep theirs, numbered
  // from 0, while "FM 1" is channel 0.
  for (int channel = 0; channel < midi::kMidiChannels; ++channel) {
    names[channel] = "channel " + std::to_string(channel);
  }
  for (int i = 0; i < kFmChannelCount; ++i) names[kFirstFmChannel + i] = "FM " + std::to_string(i + 1);
  names[kDacChannel] = "DAC drums";
  for (int i = 0; i < kPsgToneCount; ++i) names[kFirstPsgToneChannel + i] = "PSG " + std::to_string(i + 1);
  names[kPsgNoiseChannel] = "PSG noise";
  return names;
}

std::string SongTrackName(const std::string& inputName, const SongTags& tags) {
  if (!tags.Title.empty()) return tags.Title;
  // The extension stays: "a/song.vgm" without a title gives "song.vgm".
  return std::filesystem::path(inputName).filename().string();
}

}  // namespace velmora::convert
