// How the finished track becomes the bytes of a file: one track (format 0),
// or one track per MIDI channel (format 1) for sequencers that cannot take a
// format 0 file apart.
#pragma once

#include "midi/fault.h"

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "midi/channel_tracks.h"
#include "midi/destination.h"
#include "midi/markers.h"
#include "midi/tempo_map.h"

namespace velmora::midi {

enum class Layout {
  SingleTrack,      // the format 0 file: every channel in one track
  TrackPerChannel,  // a format 1 file: the song's name, then one named track per channel
  TrackPerPlayingChannel,  // the same, with tracks only for the channels that play a note
};

inline constexpr int kTicksPerQuarter = 30;

// The parts of a whole file, in order. A single track is not copied: the
// image points into the track it was laid out from, which must outlive it.
class FileImage {
 public:
  ByteBlocks Blocks() const;

 private:
  friend struct FileImageBuilder;
  std::array<std::uint8_t, 14> header_{};
  std::vector<std::array<std::uint8_t, 8>> chunkHeads_;
  std::vector<NamedTrack> ownedTracks_;
  int division_ = kTicksPerQuarter;
  std::vector<std::span<const std::uint8_t>> tracks_;
};

// What comes before the track of the ordinary file (format 0, one track,
// a tick a frame): the header chunk and the head of a track of `length`
// bytes, for a track written before its length is known.
inline constexpr std::size_t kSingleTrackHeadBytes = 22;
std::array<std::uint8_t, kSingleTrackHeadBytes> SingleTrackHead(std::int32_t length);

struct LaidOutFile {
  FileImage Image;
  midi::Fault Fault;  // why the file cannot be written
};

// What the file holds besides the track, as the conversion's passes fill it
// in. `Title` and `Names` name the tracks of a split file. With a tempo
// map, the file has its finer division, its events re-timed onto it, and
// the time signature and tempo changes in its first track. `Texts` follow
// the song's name in the first track of a split file; the events of each
// channel in the mask `OnDrums` (bit c for channel c) play on the drum
// channel there, in a track of their own.
// `Markers`, timed in frames as the track is, go into the first track.
struct FilePlan {
  Layout Form = Layout::SingleTrack;
  std::string Title;
  ChannelNames Names{};
  std::optional<TempoMap> Tempo = std::nullopt;
  std::vector<SongText> Texts = {};
  std::uint16_t OnDrums = 0;
  std::vector<Marker> Markers = {};
  // The most threads the layout works on at once; 0: one for each usable processor.
  unsigned Threads = 0;
};

// Lays out the closed track (ending with the end-of-track event) as `plan` says.
LaidOutFile LayOutFile(const FilePlan& plan, std::span<const std::uint8_t> track);

}  // namespace velmora::midi
