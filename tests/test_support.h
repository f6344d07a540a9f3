// Helpers shared by the tests: building logs and converting them in memory.
#pragma once

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

#include "convert/scan/conversion.h"
#include "convert/convert.h"
#include "convert/options.h"
#include "midi/track_messages.h"
#include "tools/gym_log_writer.h"
#include "tools/rip_folder.h"

namespace velmora::test {

using Bytes = std::vector<std::uint8_t>;

// Builds a GYM command stream.
using Log = velmora::GymLogWriter;

using velmora::convert::Options;

// The options the six switches give, in the window's order.
Options Switched(bool stereo, bool patches, bool volumes, bool bend, bool oldBend, bool dac);

// The default options with drums from the DAC samples.
Options SampleDrums();

// A conversion that has scanned a log, with what it left.
struct Scanned {
  explicit Scanned(const Options& options) : conversion(options) {}
  velmora::convert::Conversion conversion;
  velmora::convert::ScanReport report;
  Bytes events;  // the track bytes after the 212 bytes of set-up events
  Bytes track;   // the whole track, set-up events included
};

// Scans `log` with a new conversion.
Scanned Scan(const Bytes& log, const Options& options = {});

// The track bytes that follow the set-up events, for `log` with `options`.
Bytes ScanEvents(const Bytes& log, const Options& options = {});

// A conversion of one file into another, as the front ends run it.
struct Converted {
  bool Succeeded = false;
  std::string Error;  // the failure's message, when it failed
  std::optional<velmora::convert::ErrorKind> Kind;
  std::vector<std::string> Warnings;
  velmora::convert::SongTags Tags;
};
Converted ConvertFile(const std::string& input, const std::string& output, const Options& options = {},
                      velmora::midi::Layout layout = velmora::midi::Layout::SingleTrack,
                      velmora::midi::ReplacePolicy policy = velmora::midi::ReplacePolicy::ReplaceExisting);

// The events of a closed track (without its end) read as messages, changed
// by `change`, and written again, with the end of track.
Bytes WithMessagesChanged(const Bytes& events, const std::function<void(velmora::midi::TrackMessages&)>& change);

// Event bytes, for writing expectations: delta, then the event bytes.
Bytes NoteOn(int delta, int channel, int note, int velocity = 127);
Bytes NoteOff(int delta, int channel, int note);
Bytes Control(int delta, int channel, int controller, int value);
Bytes Program(int delta, int channel, int program);
Bytes Bend(int delta, int channel, int value);
Bytes Concat(std::initializer_list<Bytes> parts);
// The characters of `text` as bytes, for files that hold text.
Bytes AsBytes(std::string_view text);

// A made-up GYM song of ten seconds: notes every six frames for two seconds
// on one channel, then a four-second phrase on another played twice. Its
// loop is found from frame 117 (the silent frames before the loop's first
// note repeat too, and the frame before them may hold its first writes).
Bytes LoopingSong();

// The 212 bytes of set-up events that open every track.
Bytes SetUpEvents();

// A fresh directory under the test temp folder.
std::string TempDir(const std::string& name);
// The names of the files in `dir`, sorted.
std::vector<std::string> FilesIn(const std::string& dir);
void WriteFile(const std::string& path, const Bytes& bytes);
Bytes ReadFile(const std::string& path);
bool FileExists(const std::string& path);

// A test name from a case's `name` field: letters and digits, the rest as '_'.
std::string SafeName(const std::string& name);
template <typename Info>
std::string CaseName(const Info& info) {
  return SafeName(info.param.name);
}

// Copies a produced MIDI file where the independent reader checks it.
void KeepForReader(const std::string& midiPath, const std::string& name);

using velmora::RealRips;

}  // namespace velmora::test
