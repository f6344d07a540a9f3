// Helpers shared by the tests: building logs and converting them in memory.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

#include "convert/conversion_options.h"
#include "tools/gym_log_writer.h"

namespace velmora::test {

using Bytes = std::vector<std::uint8_t>;

// Builds a GYM command stream.
using Log = velmora::GymLogWriter;

// Options with every flag given; OldPitchBend as passed.
basVelmora::ConversionOptionsState Options(bool stereo, bool patches, bool volumes, bool bend, bool oldBend, bool dac);

// Resets the converter, scans `log` with `options` and returns the track
// bytes that follow the 212 bytes of set-up events.
Bytes ScanEvents(const Bytes& log, const basVelmora::ConversionOptionsState& options);
Bytes ScanEvents(const Bytes& log);  // with the default options

// Event bytes, for writing expectations: delta, then the event bytes.
Bytes NoteOn(int delta, int channel, int note, int velocity = 127);
Bytes NoteOff(int delta, int channel, int note);
Bytes Control(int delta, int channel, int controller, int value);
Bytes Program(int delta, int channel, int program);
Bytes Bend(int delta, int channel, int value);
Bytes Concat(std::initializer_list<Bytes> parts);

// The track buffer's bytes as they stand.
Bytes Track();

// The 212 bytes of set-up events that open every track.
Bytes SetUpEvents();

// A fresh directory under the test temp folder.
std::string TempDir(const std::string& name);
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

}  // namespace velmora::test
