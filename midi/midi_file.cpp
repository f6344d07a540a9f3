/*
 * Closes the one track collected in TrackBuffer and writes it out as a complete MIDI file, to a
 * path or to an open descriptor. Both writers run FinishTrack first, which ends the track and
 * fills the two global headers, then FileHead, which packs those headers into 22 bytes. The output
 * is that head followed by the track's bytes straight from the buffer. The state is global, so one
 * file is finished at a time.
 */
#include "midi/midi_file.h"

#include <algorithm>
#include <span>

#include "midi/track_buffer.h"

namespace MIDI {

HeaderChunkRecord HeaderChunk;
TrackChunkHeaderRecord TrackChunkHeader;

namespace {

void SetId(std::array<char, 4>& id, const char* text) { std::copy(text, text + 4, id.begin()); }

// The blocks are views, not copies: `head` and TrackBuffer must stay unchanged until the write is
// over.
ByteBlocks FileBlocks(const std::array<std::uint8_t, 22>& head) {
  return {std::span<const std::uint8_t>(head),
          std::span<const std::uint8_t>(TrackBuffer.Bytes.data(), static_cast<std::size_t>(TrackBuffer.WriteIndex))};
}

}  // namespace

std::string FinishTrack() {
  // Added before the fault check and the length, so that both take the end event into account.
  // Every call adds one, so a track is finished once.
  AddMidiEvent(0, kMetaEvent, kEndOfTrackMeta, 0);
  switch (TrackBuffer.Fault) {
    case TrackFault::None:
      break;
    case TrackFault::DeltaTooLarge:
      return "the log has a pause of 2^28 frames (over 51 days) or more before an event, "
             "which a MIDI delta time cannot hold";
    case TrackFault::TrackTooLong:
      return "the log gives more than 2 GiB of MIDI events, more than one track can hold";
  }

  TrackChunkHeader.Placeholder.fill(0);
  SetId(TrackChunkHeader.Id, "MTrk");
  TrackChunkHeader.Length = BigEndianLong(TrackBuffer.WriteIndex);

  SetId(HeaderChunk.Id, "MThd");
  // Counts only the three two-byte fields after it: format, tracks and division.
  HeaderChunk.Length = BigEndianLong(6);
  HeaderChunk.Format = BigEndianWord(0);
  HeaderChunk.Tracks = BigEndianWord(1);
  HeaderChunk.Division = BigEndianWord(kTicksPerQuarter);
  return {};
}

std::array<std::uint8_t, 22> FileHead() {
  // The header chunk takes the place of the track header's 14 placeholder bytes.
  std::array<std::uint8_t, 22> head{};
  auto out = head.begin();
  out = std::copy(HeaderChunk.Id.begin(), HeaderChunk.Id.end(), out);
  out = std::copy(HeaderChunk.Length.begin(), HeaderChunk.Length.end(), out);
  out = std::copy(HeaderChunk.Format.begin(), HeaderChunk.Format.end(), out);
  out = std::copy(HeaderChunk.Tracks.begin(), HeaderChunk.Tracks.end(), out);
  out = std::copy(HeaderChunk.Division.begin(), HeaderChunk.Division.end(), out);
  out = std::copy(TrackChunkHeader.Id.begin(), TrackChunkHeader.Id.end(), out);
  std::copy(TrackChunkHeader.Length.begin(), TrackChunkHeader.Length.end(), out);
  return head;
}

FileWriteResult WriteMidiFile(const std::string& path, ReplacePolicy policy) {
  if (std::string fault = FinishTrack(); !fault.empty()) {
    return {false, "cannot write '" + path + "': " + fault};
  }
  const auto head = FileHead();
  return WriteFileAtomically(path, FileBlocks(head), policy);
}

FileWriteResult WriteMidiFileToDescriptor(int fd, const std::string& name) {
  if (std::string fault = FinishTrack(); !fault.empty()) {
    return {false, "cannot write '" + name + "': " + fault};
  }
  const auto head = FileHead();
  return WriteToDescriptor(fd, name, FileBlocks(head));
}

}  // namespace MIDI
