// A strict reader of Standard MIDI Files for the tests, written apart from
// the encoder so that the two cannot share a mistake.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tests/test_support.h"

namespace velmora::test {

struct ReadEvent {
  std::uint64_t Time = 0;  // ticks from the start of the track
  Bytes Message;           // the status byte and what follows it, delta time left out
  bool operator==(const ReadEvent&) const = default;
};

struct ReadTrack {
  std::vector<ReadEvent> Events;  // end of track included
};

struct ReadMidi {
  int Format = -1;
  int Division = 0;
  std::vector<ReadTrack> Tracks;
  std::string Error;  // the first rule the file breaks; empty for a clean file
};

// Reads the file and checks, besides the chunk layout: every delta time is
// minimal and at most four bytes, every event carries its status byte, every
// track ends with its one end of track.
ReadMidi ReadMidiBytes(const Bytes& file);

// The channel events of the single track a log converts to with `options`,
// on MIDI channel `channel`, the file read back.
std::vector<ReadEvent> SingleTrackEventsOn(const Bytes& log, const Options& options, int channel);

// The text of a track-name event, or an empty string for any other event.
std::string TrackNameOf(const ReadEvent& event);

// The first bar the time signatures lay out as a musician would not: a time
// signature of notes finer than 16ths, or a bar cut to less than whole
// 16ths by the next one. Empty where every bar is whole 16ths.
std::string FirstBarFault(const ReadMidi& midi);

}  // namespace velmora::test
