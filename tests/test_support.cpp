#include "tests/test_support.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "convert/converter_state.h"
#include "convert/log_scanner.h"
#include "convert/register_log.h"
#include "midi/track_buffer.h"

namespace velmora::test {

basVelmora::ConversionOptionsState Options(bool stereo, bool patches, bool volumes, bool bend, bool oldBend, bool dac) {
  basVelmora::ConversionOptionsState options;
  options.StereoSound = stereo;
  options.PatchChanges = patches;
  options.VolumeLevels = volumes;
  options.PitchBend = bend;
  options.OldPitchBend = oldBend;
  options.DACSupport = dac;
  return options;
}

Bytes ScanEvents(const Bytes& log, const basVelmora::ConversionOptionsState& options) {
  basVelmora::ConversionOptions = options;
  basVelmora::ResetConverter();
  basVelmora::RegisterLog.Bytes = log;
  basVelmora::ScanGymLog();
  const auto& track = MIDI::TrackBuffer.Bytes;
  EXPECT_GE(track.size(), 212u);
  return Bytes(track.begin() + 212, track.end());
}

Bytes Track() { return Bytes(MIDI::TrackBuffer.Bytes.begin(), MIDI::TrackBuffer.Bytes.end()); }

Bytes ScanEvents(const Bytes& log) { return ScanEvents(log, basVelmora::DefaultConversionOptions()); }

namespace {

Bytes Event(int delta, std::initializer_list<int> body) {
  Bytes out;
  MIDI::AppendVariableLength(out, static_cast<std::uint32_t>(delta));
  for (int b : body) out.push_back(static_cast<std::uint8_t>(b));
  return out;
}

}  // namespace

Bytes NoteOn(int delta, int channel, int note, int velocity) { return Event(delta, {0x90 | channel, note, velocity}); }
Bytes NoteOff(int delta, int channel, int note) { return Event(delta, {0x80 | channel, note, 0}); }
Bytes Control(int delta, int channel, int controller, int value) {
  return Event(delta, {0xB0 | channel, controller, value});
}
Bytes Program(int delta, int channel, int program) { return Event(delta, {0xC0 | channel, program}); }
Bytes Bend(int delta, int channel, int value) {
  return Event(delta, {0xE0 | channel, value & 0x7F, (value >> 7) & 0x7F});
}

Bytes Concat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes& part : parts) out.insert(out.end(), part.begin(), part.end());
  return out;
}

Bytes SetUpEvents() {
  Bytes out;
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
  if (info != nullptr) unique += std::string("-") + info->test_suite_name() + "-" + info->name();
  for (char& c : unique) {
    if (c == '/') c = '_';
  }
  const auto dir = ProcessFolder() / unique;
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
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

bool FileExists(const std::string& path) {
  struct stat info {};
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

}  // namespace velmora::test
