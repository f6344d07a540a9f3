#include "midi/file_layout.h"

#include "midi/file_header.h"

namespace velmora::midi {

struct FileImageBuilder {
  static void Finish(FileImage& image, int format) {
    image.header_ = HeaderChunk(format, static_cast<int>(image.tracks_.size()), kTicksPerQuarter);
    image.chunkHeads_.clear();
    for (const auto& track : image.tracks_) {
      image.chunkHeads_.push_back(TrackChunkHeader(static_cast<std::int32_t>(track.size())));
    }
  }

  static LaidOutFile Single(std::span<const std::uint8_t> track) {
    LaidOutFile file;
    file.Image.tracks_.push_back(track);
    Finish(file.Image, 0);
    return file;
  }

  static LaidOutFile Split(std::span<const std::uint8_t> track, const std::string& title, const ChannelNames& names) {
    LaidOutFile file;
    ChannelSplit split = SplitTrackByChannel(track, title, names);
    if (!split.Fault.empty()) {
      file.Fault = std::move(split.Fault);
      return file;
    }
    FileImage& image = file.Image;
    image.ownedTracks_ = std::move(split.Tracks);
    for (const NamedTrack& named : image.ownedTracks_) image.tracks_.emplace_back(named.Bytes);
    Finish(image, 1);
    return file;
  }
};

ByteBlocks FileImage::Blocks() const {
  ByteBlocks blocks{std::span<const std::uint8_t>(header_)};
  for (std::size_t i = 0; i < tracks_.size(); ++i) {
    blocks.emplace_back(chunkHeads_[i]);
    blocks.push_back(tracks_[i]);
  }
  return blocks;
}

LaidOutFile LayOutFile(Layout layout, std::span<const std::uint8_t> track, const std::string& title,
                       const ChannelNames& names) {
  return layout == Layout::SingleTrack ? FileImageBuilder::Single(track) : FileImageBuilder::Split(track, title, names);
}

}  // namespace velmora::midi
