/*
 * Gives the tests shared ways to make input, run a conversion and state the bytes they expect. One
 * path scans a log in memory and splits off the track's set-up events; another converts file to
 * file and flattens the outcome into plain fields. Expected tracks are joined from small event
 * builders that share one encoder. The temporary folders lie under a single root per process, made
 * on demand and deleted when the process exits normally.
 */
#include "tests/test_support.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "midi/event_bytes.h"

namespace velmora::test {

Options Switched(bool stereo, bool patches, bool volumes, bool bend, bool oldBend, bool dac) {
  return Options::FromBasic({.StereoSound = stereo,
                                .PatchChanges = patches,
                                .VolumeLevels = volumes,
                                .PitchBend = bend,
                                .OldPitchBend = oldBend,
                                .DACSupport = dac});
}

Scanned Scan(const Bytes& log, const Options& options) {
  Scanned scanned(options);
  scanned.report = scanned.conversion.ScanGymLog(log);
  const auto track = scanned.conversion.Events().Bytes();
  scanned.track.assign(track.begin(), track.end());
  // 212 is the size of what SetUpEvents builds. EXPECT_GE records a short track but lets the
  // function go on, so the test below it keeps begin() + 212 inside the data; events then stays
  // empty.
  EXPECT_GE(track.size(), 212u);
  if (track.size() >= 212) scanned.events.assign(track.begin() + 212, track.end());
  return scanned;
}

Bytes ScanEvents(const Bytes& log, const Options& options) { return Scan(log, options).events; }

Converted ConvertFile(const std::string& input, const std::string& output, const Options& options,
                      velmora::midi::Layout layout, velmora::midi::ReplacePolicy policy) {
  namespace convert = velmora::convert;
  const convert::Outcome outcome = convert::Convert({.In = convert::InputFile{input},
                                                     .Out = convert::OutputFile{output, policy},
                                                     .Options = options,
                                                     .FileLayout = layout});
  Converted converted;
  converted.Succeeded = outcome.Succeeded();
  if (outcome.Failure) {
    converted.Error = outcome.Failure->Message;
    converted.Kind = outcome.Failure->Kind;
  }
  converted.Warnings = outcome.Warnings;
  converted.Tags = outcome.Tags;
  return converted;
}

namespace {

Bytes Event(int delta, std::initializer_list<int> body) {
  Bytes out;
  velmora::midi::AppendVariableLength(out, static_cast<std::uint32_t>(delta));
  for (int b : body) out.push_back(static_cast<std::uint8_t>(b));
  return out;
}

}  // namespace

Options SampleDrums() {
  Options options;
  options.Drums = velmora::convert::DrumSource::Samples;
  return options;
}

// The channel is ORed into the status byte without a mask, so it must be 0 to 15. NoteOn(0, 3, 60,
// 100) gives 00 93 3C 64.
Bytes NoteOn(int delta, int channel, int note, int velocity) { return Event(delta, {0x90 | channel, note, velocity}); }
Bytes NoteOff(int delta, int channel, int note) { return Event(delta, {0x80 | channel, note, 0}); }
Bytes Control(int delta, int channel, int controller, int value) {
  return Event(delta, {0xB0 | channel, controller, value});
}
Bytes Program(int delta, int channel, int program) { return Event(delta, {0xC0 | channel, program}); }
Bytes Bend(int delta, int channel, int value) {
  // The 14-bit value goes out low seven bits first: 8192 becomes 00 40 and 8193 becomes 01 40.
  return Event(delta, {0xE0 | channel, value & 0x7F, (value >> 7) & 0x7F});
}

Bytes AsBytes(std::string_view text) { return Bytes(text.begin(), text.end()); }

Bytes WithMessagesChanged(const Bytes& events, const std::function<void(velmora::midi::TrackMessages&)>& change) {
  const Bytes endOfTrack = {0x00, 0xFF, 0x2F, 0x00};
  velmora::midi::TrackMessages messages = velmora::midi::ReadTrackMessages(Concat({events, endOfTrack}));
  // This check does not stop the function: after a failed read `change` still runs, and the test
  // is marked as failed.
  EXPECT_TRUE(messages.Read);
  change(messages);
  bool tooLong = false;
  Bytes written = velmora::midi::WriteTrackMessages(messages, tooLong);
  EXPECT_FALSE(tooLong);
  return written;
}

Bytes Concat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes& part : parts) out.insert(out.end(), part.begin(), part.end());
  return out;
}

Bytes SetUpEvents() {
  Bytes out;
  // A control change takes 4 bytes here and a program change 3, so the loops add 36 + 27 + 36 + 72
  // + 16 + 9 + 16 = 212 bytes, the count Scan splits at. Channel 9 gets nothing, and channel 13
  // gets no program.
  for (int c = 0; c <= 8; ++c) out = Concat({out, Control(0, c, 10, 63)});
  for (int c = 0; c <= 8; ++c) out = Concat({out, Program(0, c, 87)});
  for (int c = 0; c <= 8; ++c) out = Concat({out, Control(0, c, 7, 112)});
  for (int c = 0; c <= 8; ++c) out = Concat({out, Control(0, c, 101, 0), Control(0, c, 6, 64)});
  for (int c = 10; c <= 13; ++c) out = Concat({out, Control(0, c, 10, 63)});
  for (int c = 10; c <= 12; ++c) out = Concat({out, Program(0, c, 80)});
  for (int c = 10; c <= 13; ++c) out = Concat({out, Control(0, c, 7, 127)});
  return out;
}

namespace {

// This process's folder of test files, removed when the process ends.
struct TestFolder {
  std::filesystem::path path;
  ~TestFolder() {
    std::error_code ignored;
    if (!path.empty()) std::filesystem::remove_all(path, ignored);
  }
};

const std::filesystem::path& ProcessFolder() {
  // The static is built on the first call and its destructor runs at exit. The process id keeps
  // test programs running side by side out of each other's files. Only the path is worked out
  // here; TempDir creates the folder.
  static TestFolder folder{[] {
    const char* base = std::getenv("TEST_TMPDIR");
    const std::filesystem::path root = base != nullptr ? base : std::filesystem::temp_directory_path();
    return root / ("velmora-test-" + std::to_string(::getpid()));
  }()};
  return folder.path;
}

}  // namespace

std::string TempDir(const std::string& name) {
  const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
  std::string unique = name;
  // Suite and test name keep apart tests that pass the same `name`. Parameterized tests have '/'
  // in theirs, which would make nested folders if it were not replaced below.
  if (info != nullptr) unique += std::string("-") + info->test_suite_name() + "-" + info->name();
  for (char& c : unique) {
    if (c == '/') c = '_';
  }
  const auto dir = ProcessFolder() / unique;
  // A second call with the same name in one test therefore deletes what the first call's folder
  // held.
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir);
  return dir.string();
}

void WriteFile(const std::string& path, const Bytes& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  ASSERT_TRUE(out.good()) << path;
}

Bytes ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  // A file that cannot be opened reads as empty, just like one with no bytes.
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

bool FileExists(const std::string& path) {
  struct stat info {};
  // lstat looks at a link itself, so a symbolic link counts as there even when its target is gone.
  return ::lstat(path.c_str(), &info) == 0;
}

std::string SafeName(const std::string& name) {
  std::string safe;
  for (char c : name) safe.push_back(std::isalnum(static_cast<unsigned char>(c)) ? c : '_');
  return safe;
}

void KeepForReader(const std::string& midiPath, const std::string& name) {
  const char* dir = std::getenv("VELMORA_READER_DIR");
  if (dir == nullptr) return;
  std::filesystem::create_directories(dir);
  std::filesystem::copy_file(midiPath, std::filesystem::path(dir) / (name + ".mid"),
                             std::filesystem::copy_options::overwrite_existing);
}

Bytes LoopingSong() {
  Log log;
  auto phrase = [&](std::uint32_t draw, int frames, int channel) {
    for (int f = 0; f < frames; ++f) {
      if (f % 6 == 0) {
        // This step wraps at 32 bits and depends only on the seed, so both phrase(3, 240, 0) calls
        // write the same 40 notes, and that repeat is the loop.
        draw = draw * 1103515245u + 12345u;
        // The YM2612 holds the 0xA4 value until 0xA0 is written, so the high part goes first. The
        // key goes off three frames later.
        log.Fm(0, 0xA4 + channel, 0x22).Fm(0, 0xA0 + channel, static_cast<int>(draw >> 24)).Fm(0, 0x28, 0xF0 | channel);
      }
      if (f % 6 == 3) log.Fm(0, 0x28, channel);
      log.Frame();
    }
  };
  phrase(7, 120, 1);
  phrase(3, 240, 0);
  phrase(3, 240, 0);
  return log.Take();
}


std::vector<std::string> FilesIn(const std::string& dir) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(dir)) names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

}  // namespace velmora::test
