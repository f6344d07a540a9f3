/*
 * Turns one closed track into the header, chunk heads and track bytes of a MIDI file. LayOutFile
 * picks a builder by the plan: the track as it stands, retimed onto a tempo map, or split by
 * channel. Markers and then the length check follow, and a fault skips the steps after it. The
 * image's tracks_ holds views, either of the caller's bytes or of ownedTracks_, so owned bytes
 * must be settled before a view is taken, and Finish must run after the last change to a track.
 */
#include "midi/file_layout.h"

#include <algorithm>

#include "midi/file_header.h"
#include "midi/track.h"

namespace velmora::midi {

struct FileImageBuilder {
  // Starts the chunk heads afresh, so Mark can call it a second time. The header takes division_
  // as it stands, which is why the builders set that first.
  static void Finish(FileImage& image, int format) {
    image.header_ = HeaderChunk(format, static_cast<int>(image.tracks_.size()), image.division_);
    image.chunkHeads_.clear();
    for (const auto& track : image.tracks_) {
      // The cast holds only up to Track::kLongest; LayOutFile runs TooLong afterwards and reports
      // a longer track as a fault.
      image.chunkHeads_.push_back(TrackChunkHeader(static_cast<std::int32_t>(track.size())));
    }
  }

  // Why a track of the file cannot be written, its length being a 32-bit count.
  static midi::Fault TooLong(const FileImage& image) {
    for (const auto& track : image.tracks_) {
      if (track.size() > Track::kLongest) {
        return {FaultKind::TrackTooLong, "the file would hold a track of more than 2 GiB, more than a track can hold"};
      }
    }
    return {};
  }

  // Puts the markers, timed in frames, into their tracks, on the file's
  // ticks: the first track's, and in a split file each channel's own.
  static void Mark(LaidOutFile& file, std::span<const Marker> markers, const TempoMap* tempo) {
    FileImage& image = file.Image;
    // Single borrows its track and owns none. The entry added here keeps both lists in step by
    // index and gives the marked copy an owner.
    if (image.ownedTracks_.empty()) image.ownedTracks_.push_back(NamedTrack{-1, {}});
    for (std::size_t i = 0; i < image.tracks_.size(); ++i) {
      // Track 0 takes the markers of channel -1; a marker whose channel matches no track is left
      // out.
      const int channel = i == 0 ? -1 : image.ownedTracks_[i].Channel;
      std::vector<Marker> ticked;
      for (const Marker& marker : markers) {
        if (marker.Channel == channel) ticked.push_back(marker);
      }
      if (ticked.empty()) continue;
      if (tempo != nullptr) {
        // Frames become microseconds at 60 a second: 90 frames give 1,500,000, which the map turns
        // into a tick.
        for (Marker& marker : ticked) marker.Time = tempo->TickAt(static_cast<double>(marker.Time) * 1e6 / 60);
      }
      std::vector<std::uint8_t> marked = InsertMarkers(image.tracks_[i], ticked);
      if (marked.empty()) {
        file.Fault = {FaultKind::NotATrack, "the converted track is damaged and cannot take its markers"};
        return;
      }
      // The move frees the bytes the old view pointed at, so the view is renewed at once.
      image.ownedTracks_[i].Bytes = std::move(marked);
      image.tracks_[i] = image.ownedTracks_[i].Bytes;
    }
    Finish(image, image.tracks_.size() > 1 ? 1 : 0);
  }

  static LaidOutFile Single(std::span<const std::uint8_t> track) {
    LaidOutFile file;
    file.Image.tracks_.push_back(track);
    Finish(file.Image, 0);
    return file;
  }

  static constexpr std::size_t kStretchBytes = std::size_t{256} << 10;

  static LaidOutFile Timed(std::span<const std::uint8_t> track, const TempoMap& tempo, unsigned threads) {
    LaidOutFile file;
    RetimedTrack retimed = RetimeTrackSideBySide(track, tempo, true, kStretchBytes, threads);
    if (retimed.Fault) {
      file.Fault = std::move(retimed.Fault);
      return file;
    }
    FileImage& image = file.Image;
    image.division_ = kTempoTicksPerQuarter;
    image.ownedTracks_.push_back(NamedTrack{-1, std::move(retimed.Bytes)});
    image.tracks_.emplace_back(image.ownedTracks_.front().Bytes);
    Finish(image, 0);
    return file;
  }

  static LaidOutFile Split(std::span<const std::uint8_t> track, const std::string& title, const ChannelNames& names,
                           const TempoMap* tempo, bool playingOnly, std::span<const SongText> texts, std::uint16_t onDrums,
                           unsigned threads) {
    LaidOutFile file;
    // Declared outside the branch because `track` is pointed at its bytes, which the split below
    // still reads.
    RetimedTrack retimed;
    if (tempo != nullptr) {
      retimed = RetimeTrackSideBySide(track, *tempo, false, kStretchBytes, threads);
      if (retimed.Fault) {
        file.Fault = std::move(retimed.Fault);
        return file;
      }
      track = retimed.Bytes;
    }
    // The longest pause depends on the unit of the delta times: ticks of the tempo map once
    // retimed, frames otherwise.
    ChannelSplit split = tempo != nullptr
                             ? SplitTrackByChannelSideBySide(track, title, names, playingOnly, onDrums, LongestPauseOn(*tempo),
                                                             kStretchBytes, threads)
                             : SplitTrackByChannelSideBySide(track, title, names, playingOnly, onDrums,
                                                             kLongestFramePause, kStretchBytes, threads);
    if (split.Fault) {
      file.Fault = std::move(split.Fault);
      return file;
    }
    FileImage& image = file.Image;
    if (tempo != nullptr) {
      // Format 1 keeps its tempo map in the first track.
      std::uint64_t lastTick = 0;
      const std::vector<std::uint8_t> events = TempoEvents(*tempo, lastTick);
      // Replaces the first track the split made, while no view of it exists yet.
      split.Tracks.front().Bytes = SongTrack(title, texts, events, lastTick, split.EndTime);
      image.division_ = kTempoTicksPerQuarter;
    } else if (!texts.empty()) {
      split.Tracks.front().Bytes = SongTrack(title, texts, {}, 0, split.EndTime);
    }
    image.ownedTracks_ = std::move(split.Tracks);
    for (const NamedTrack& named : image.ownedTracks_) image.tracks_.emplace_back(named.Bytes);
    Finish(image, 1);
    return file;
  }
};

// The header chunk fills bytes 0 to 13 and the track's head 14 to 21. The division is fixed, so
// this suits only a file without a tempo map.
std::array<std::uint8_t, kSingleTrackHeadBytes> SingleTrackHead(std::int32_t length) {
  std::array<std::uint8_t, kSingleTrackHeadBytes> head{};
  const auto header = HeaderChunk(0, 1, kTicksPerQuarter);
  const auto chunk = TrackChunkHeader(length);
  std::copy(header.begin(), header.end(), head.begin());
  std::copy(chunk.begin(), chunk.end(), head.begin() + header.size());
  return head;
}

// Two tracks give five blocks: header, head, track, head, track. They point into the image, which
// must stay in place and unchanged while they are used.
ByteBlocks FileImage::Blocks() const {
  ByteBlocks blocks{std::span<const std::uint8_t>(header_)};
  for (std::size_t i = 0; i < tracks_.size(); ++i) {
    blocks.emplace_back(chunkHeads_[i]);
    blocks.push_back(tracks_[i]);
  }
  return blocks;
}

LaidOutFile LayOutFile(const FilePlan& plan, std::span<const std::uint8_t> track) {
  const TempoMap* tempo = plan.Tempo ? &*plan.Tempo : nullptr;
  LaidOutFile file = plan.Form != Layout::SingleTrack
                         ? FileImageBuilder::Split(track, plan.Title, plan.Names, tempo,
                                                   plan.Form == Layout::TrackPerPlayingChannel, plan.Texts, plan.OnDrums,
                                                   plan.Threads)
                     : tempo != nullptr ? FileImageBuilder::Timed(track, *tempo, plan.Threads)
                                        : FileImageBuilder::Single(track);
  if (!file.Fault && !plan.Markers.empty()) FileImageBuilder::Mark(file, plan.Markers, tempo);
  // Checked last, since retiming and markers change a track's length.
  if (!file.Fault) file.Fault = FileImageBuilder::TooLong(file.Image);
  return file;
}

}  // namespace velmora::midi
