/*
 * Parses a MIDI file strictly back into tracks of timed events, so that tests can look at events
 * instead of bytes. ReadMidiBytes checks the header, walks the track chunks and hands each one to
 * ReadEvents; the first error stops it and is returned as text. The other functions work on the
 * parsed events: picking one channel from a conversion, reading a track name, or checking that
 * bars fit a grid of 16ths.
 */
#include "tests/midi_reader.h"

#include <gtest/gtest.h>

namespace velmora::test {
namespace {

// The caller must have checked that the bytes are there. 00 00 01 2C gives 300.
std::uint32_t BigEndian(const Bytes& bytes, std::size_t at, int size) {
  std::uint32_t value = 0;
  for (int i = 0; i < size; ++i) value = value << 8 | bytes[at + static_cast<std::size_t>(i)];
  return value;
}

// Reads one track's events from [pos, end); returns an error or "".
std::string ReadEvents(const Bytes& file, std::size_t pos, std::size_t end, ReadTrack& track) {
  std::uint64_t time = 0;
  while (pos < end) {
    const std::size_t deltaAt = pos;
    std::uint32_t delta = 0;
    int size = 0;
    while (true) {
      if (pos >= end) return "a delta time runs past the track at " + std::to_string(deltaAt);
      const std::uint8_t byte = file[pos++];
      // A first byte of 0x80 adds only zero bits, so the number is longer than it needs to be.
      if (size == 0 && byte == 0x80) return "a delta time with a leading zero group at " + std::to_string(deltaAt);
      // Each byte adds seven bits, and a set high bit means more follow: 83 60 gives 3 * 128 + 96
      // = 480.
      delta = delta << 7 | (byte & 0x7F);
      if (++size > 4) return "a delta time longer than four bytes at " + std::to_string(deltaAt);
      if ((byte & 0x80) == 0) break;
    }
    time += delta;
    if (pos >= end) return "a delta time without an event at " + std::to_string(deltaAt);
    const std::uint8_t status = file[pos];
    // The format allows running status, but here each event must carry its own status byte, so a
    // stored message can be read alone.
    if (status < 0x80) return "running status at " + std::to_string(pos);
    std::size_t length = 0;
    if (status == 0xFF) {
      // Type, then a variable-length byte count.
      std::size_t at = pos + 2;
      std::size_t count = 0;
      do {
        if (at >= end) return "a cut meta event at " + std::to_string(pos);
        count = count << 7 | (file[at] & 0x7Fu);
      } while (file[at++] & 0x80);
      // The bytes before the data count too: FF 03 04 and four letters give 3 + 4 = 7.
      length = at - pos + count;
    } else if ((status & 0xF0) == 0xC0 || (status & 0xF0) == 0xD0) {
      length = 2;
    } else if (status < 0xF0) {
      length = 3;
    } else {
      return "a system event at " + std::to_string(pos);
    }
    if (pos + length > end) return "an event runs past the track at " + std::to_string(pos);
    for (std::size_t i = 1; status != 0xFF && i < length; ++i) {
      if (file[pos + i] >= 0x80) return "a data byte above 127 at " + std::to_string(pos + i);
    }
    track.Events.push_back({time, Bytes(file.begin() + static_cast<std::ptrdiff_t>(pos),
                                        file.begin() + static_cast<std::ptrdiff_t>(pos + length))});
    pos += length;
    // pos is already past the event, so this steps back to its type byte. The comparison below
    // catches both an early end of track and a last event of another kind.
    const bool endOfTrack = status == 0xFF && file[pos - length + 1] == 0x2F;
    if (endOfTrack != (pos == end)) return "the end of track is not the track's last event";
  }
  if (track.Events.empty()) return "an empty track";
  return "";
}

}  // namespace

ReadMidi ReadMidiBytes(const Bytes& file) {
  ReadMidi midi;
  if (file.size() < 14 || std::string(file.begin(), file.begin() + 4) != "MThd" || BigEndian(file, 4, 4) != 6) {
    midi.Error = "no header chunk";
    return midi;
  }
  midi.Format = static_cast<int>(BigEndian(file, 8, 2));
  const std::uint32_t tracks = BigEndian(file, 10, 2);
  midi.Division = static_cast<int>(BigEndian(file, 12, 2));
  std::size_t pos = 14;
  for (std::uint32_t i = 0; i < tracks; ++i) {
    if (pos + 8 > file.size() || std::string(file.begin() + static_cast<std::ptrdiff_t>(pos),
                                             file.begin() + static_cast<std::ptrdiff_t>(pos + 4)) != "MTrk") {
      midi.Error = "track " + std::to_string(i) + " has no chunk header";
      return midi;
    }
    const std::size_t length = BigEndian(file, pos + 4, 4);
    if (pos + 8 + length > file.size()) {
      midi.Error = "track " + std::to_string(i) + " runs past the file";
      return midi;
    }
    // The track is added before it is read, so events parsed ahead of an error stay in the result.
    midi.Error = ReadEvents(file, pos + 8, pos + 8 + length, midi.Tracks.emplace_back());
    if (!midi.Error.empty()) {
      midi.Error = "track " + std::to_string(i) + ": " + midi.Error;
      return midi;
    }
    pos += 8 + length;
  }
  if (pos != file.size()) midi.Error = "bytes after the last track";
  return midi;
}

// The length may take several bytes, so the text starts after the first one without its high bit.
// FF 03 02 41 42 gives "AB"; another kind of event gives "".
std::string TrackNameOf(const ReadEvent& event) {
  const Bytes& m = event.Message;
  if (m.size() < 3 || m[0] != 0xFF || m[1] != 0x03) return "";
  std::size_t at = 2;
  while (m[at] & 0x80) ++at;
  return std::string(m.begin() + static_cast<std::ptrdiff_t>(at + 1), m.end());
}

std::vector<ReadEvent> SingleTrackEventsOn(const Bytes& log, const Options& options, int channel) {
  const auto outcome = velmora::convert::Convert(
      {.In = velmora::convert::InputBytes{log, "song.gym"}, .Out = velmora::convert::OutputToMemory{}, .Options = options});
  EXPECT_TRUE(outcome.Succeeded());
  const ReadMidi midi = ReadMidiBytes(outcome.File);
  EXPECT_EQ(midi.Error, "");
  std::vector<ReadEvent> events;
  if (midi.Tracks.empty()) return events;
  for (const ReadEvent& event : midi.Tracks.front().Events) {
    // The first test keeps meta events out: the low half of 0xFF is 15 and would match channel 15.
    if (event.Message[0] < 0xF0 && (event.Message[0] & 0x0F) == channel) events.push_back(event);
  }
  return events;
}

std::string FirstBarFault(const ReadMidi& midi) {
  struct Metre {
    std::uint64_t Tick;
    int Beats, Power;
  };
  std::vector<Metre> metres;
  for (const ReadTrack& track : midi.Tracks) {
    for (const ReadEvent& event : track.Events) {
      const Bytes& m = event.Message;
      if (m.size() == 7 && m[0] == 0xFF && m[1] == 0x58) metres.push_back({event.Time, m[3], m[4]});
    }
  }
  const auto sixteenth = static_cast<std::uint64_t>(midi.Division / 4);
  for (std::size_t i = 0; i < metres.size(); ++i) {
    const Metre& metre = metres[i];
    const std::string at = std::to_string(metre.Beats) + "/" + std::to_string(1 << metre.Power) + " at tick " +
                           std::to_string(metre.Tick);
    if (metre.Power > 4) return "a time signature of " + at;
    // The shift comes last so that no ticks are lost early. With 480 ticks per quarter, 6/8 gives
    // 6 * 4 * 480 >> 3 = 1440 ticks, or twelve 16ths of 120.
    const std::uint64_t bar = static_cast<std::uint64_t>(metre.Beats) * 4 * static_cast<std::uint64_t>(midi.Division) >> metre.Power;
    if (bar == 0 || bar % sixteenth != 0) return "a bar of no whole 16ths: " + at;
    // A bar may be cut short, but only after whole 16ths: in that 6/8 from tick 0, a change at
    // 1560 passes and one at 1500 is a fault.
    if (i + 1 < metres.size() && (metres[i + 1].Tick - metre.Tick) % bar % sixteenth != 0) {
      return "a bar of " + at + " cut short at tick " + std::to_string(metres[i + 1].Tick);
    }
  }
  return "";
}

}  // namespace velmora::test
