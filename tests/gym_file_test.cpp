// Real-world GYM files: the extended header, packed logs, and damaged input.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <zlib.h>

#include <cstring>
#include <filesystem>
#include <functional>

#include "tests/midi_reader.h"
#include "tests/test_support.h"
#include "tools/demo_song.h"

namespace {

using namespace velmora::test;

// Runs GYM logs through the converter by way of files in a temporary folder and checks the MIDI
// bytes, tags, warnings and errors that come back. The fixture converts a bare demo song before
// each test, and that MIDI file is the yardstick: the same song behind a header, packed or gzipped
// must give identical bytes. Helpers build the 428-byte header and the compressed streams in
// memory, so damaged input is mostly a good log altered on purpose. Tests of refused input first
// put a one-byte file at the output path, which shows whether the conversion touched it.
Bytes Header(const std::string& title, const std::string& game, std::uint32_t loop, std::uint32_t packed) {
  Bytes header(428, 0);
  std::memcpy(header.data(), "GYMX", 4);
  std::memcpy(header.data() + 4, title.data(), std::min<std::size_t>(title.size(), 32));
  std::memcpy(header.data() + 36, game.data(), std::min<std::size_t>(game.size(), 32));
  std::memcpy(header.data() + 68, "(C) Someone", 11);
  std::memcpy(header.data() + 164, "a comment", 9);
  // Both numbers are stored low byte first: a loop of 1234 (0x04D2) becomes D2 04 00 00 at offsets
  // 420 to 423.
  for (int i = 0; i < 4; ++i) {
    header[420 + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(loop >> (8 * i));
    header[424 + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(packed >> (8 * i));
  }
  return header;
}

// windowBits 15 gives a zlib wrapper, 31 a gzip one.
Bytes Compress(const Bytes& data, int windowBits = 15) {
  z_stream stream{};
  EXPECT_EQ(deflateInit2(&stream, 9, Z_DEFLATED, windowBits, 8, Z_DEFAULT_STRATEGY), Z_OK);
  // The single deflate call below must finish the stream, so the buffer is sized for the worst
  // case up front.
  Bytes out(deflateBound(&stream, data.size()) + 64);
  stream.next_in = const_cast<Bytef*>(data.data());
  stream.avail_in = static_cast<uInt>(data.size());
  stream.next_out = out.data();
  stream.avail_out = static_cast<uInt>(out.size());
  EXPECT_EQ(deflate(&stream, Z_FINISH), Z_STREAM_END);
  // Cut to the bytes written, or the unused room would follow the stream as trailing zeros.
  out.resize(stream.total_out);
  deflateEnd(&stream);
  return out;
}

class GymFiles : public ::testing::Test {
 protected:
  // The bare log is converted first; if that fails, the ASSERT ends the setup and the test body
  // does not run.
  void SetUp() override {
    dir = TempDir("gym");
    song = velmora::MakeDemoSong();
    WriteFile(dir + "/plain.gym", song);
    ASSERT_TRUE(ConvertFile(dir + "/plain.gym", dir + "/plain.mid").Succeeded);
    plainMidi = ReadFile(dir + "/plain.mid");
  }
  // Input and output share the name, so repeated calls with the default overwrite in.gym and
  // in.mid, and Output() gives the result of the latest call.
  Converted Convert(const Bytes& file, const std::string& name = "in") {
    WriteFile(dir + "/" + name + ".gym", file);
    return ConvertFile(dir + "/" + name + ".gym", dir + "/" + name + ".mid");
  }
  Bytes Output(const std::string& name = "in") { return ReadFile(dir + "/" + name + ".mid"); }

  std::string dir;
  Bytes song, plainMidi;
};

TEST_F(GymFiles, AnExtendedHeaderIsSkippedAndItsTagsReported) {
  const auto outcome = Convert(Concat({Header("Green Hill Zone", "Sonic the Hedgehog", 1234, 0), song}));
  ASSERT_TRUE(outcome.Succeeded) << outcome.Error;
  EXPECT_TRUE(outcome.Warnings.empty());
  // Identical bytes show that nothing in the header was played as commands, its loop number
  // included.
  EXPECT_EQ(Output(), plainMidi);
  EXPECT_EQ(outcome.Tags.Title, "Green Hill Zone");
  EXPECT_EQ(outcome.Tags.Game, "Sonic the Hedgehog");
}

TEST_F(GymFiles, ASplitFileNamesItsFirstTrackAfterTheHeadersTitleElseTheFile) {
  // The second pair has an empty title, so the name must come from the input file, extension
  // included.
  for (const auto& [title, name] : {std::pair{"Green Hill Zone", "Green Hill Zone"}, {"", "untitled.gym"}}) {
    WriteFile(dir + "/untitled.gym", Concat({Header(title, "Sonic the Hedgehog", 0, 0), song}));
    ASSERT_TRUE(
        ConvertFile(dir + "/untitled.gym", dir + "/split.mid", {}, velmora::midi::Layout::TrackPerChannel).Succeeded);
    const ReadMidi midi = ReadMidiBytes(ReadFile(dir + "/split.mid"));
    ASSERT_EQ(midi.Error, "");
    // The name has to be the very first event of the first track, ahead of the music.
    EXPECT_EQ(TrackNameOf(midi.Tracks.at(0).Events.at(0)), name);
  }
}

TEST_F(GymFiles, APackedLogInflatesWithAZlibOrAGzipWrapper) {
  // A packed size other than zero says the log is compressed; it counts the bytes after inflating,
  // hence song.size() and not the stream's length.
  for (int windowBits : {15, 31}) {
    const auto outcome =
        Convert(Concat({Header("t", "g", 0, static_cast<std::uint32_t>(song.size())), Compress(song, windowBits)}));
    ASSERT_TRUE(outcome.Succeeded) << outcome.Error;
    EXPECT_EQ(Output(), plainMidi) << windowBits;
  }
}

// A GYM log gzipped whole, with or without its extended header, is the log it holds.
TEST_F(GymFiles, AGzippedLogIsTheLogItHolds) {
  // The inner header keeps a packed size of 0, because the gzip wrapper is around the whole file
  // and not around the log within it.
  for (const Bytes& log : {song, Concat({Header("t", "g", 0, 0), song})}) {
    const auto outcome = Convert(Compress(log, 31));
    ASSERT_TRUE(outcome.Succeeded) << outcome.Error;
    // The message is evaluated only when the check fails, so front() is not called on an empty
    // list.
    EXPECT_TRUE(outcome.Warnings.empty()) << outcome.Warnings.front();
    EXPECT_EQ(Output(), plainMidi);
  }
}

// A header's text as UTF-8, whatever the rip was tagged in: ASCII, else
// Shift-JIS, else Latin-1, with no control character and no field of
// spaces or of erased bytes.
TEST_F(GymFiles, HeaderTextIsReadAsWhatItIs) {
  struct Case {
    std::string field;
    std::string text;
  };
  // In the second row 83 5C is one Shift-JIS character whose second byte is an ASCII backslash; it
  // must come out as E3 82 BD. In the last row only the control bytes go: the printable "[2J"
  // after the escape stays.
  const std::vector<Case> cases{
      {"Green Hill Zone", "Green Hill Zone"},
      {"\x83\x5C\x83\x6A\x83\x62\x83\x4E", "\xE3\x82\xBD\xE3\x83\x8B\xE3\x83\x83\xE3\x82\xAF"},  // "ソニック"
      {"Caf\xE9", "Caf\xC3\xA9"},  // no Shift-JIS: a lead byte with nothing after it
      {std::string(32, '\xFF'), ""},
      {"Title\xFF\xFF\xFF", "Title"},
      {"        ", ""},
      {"Bell\x07 and\x1B[2J", "Bell and[2J"},
  };
  for (const Case& c : cases) {
    const auto outcome = Convert(Concat({Header(c.field, "", 0, 0), song}));
    ASSERT_TRUE(outcome.Succeeded) << outcome.Error;
    EXPECT_EQ(outcome.Tags.Title, c.text) << c.field;
  }
}

// A full field has no terminating zero: the title ends at offset 35 and the game begins at 36. A
// reader that looked for a zero would return the T's with the G's behind them.
TEST_F(GymFiles, ATagFilledToItsLastByteStaysWithinItsField) {
  const auto outcome = Convert(Concat({Header(std::string(32, 'T'), std::string(32, 'G'), 0, 0), song}));
  ASSERT_TRUE(outcome.Succeeded);
  EXPECT_EQ(outcome.Tags.Title, std::string(32, 'T'));
  EXPECT_EQ(outcome.Tags.Game, std::string(32, 'G'));
}

// One row of the table: make() gets the good song, so a row can damage it or ignore it.
struct BadInput {
  const char* name;
  std::function<Bytes(const Bytes& song)> make;
  bool converts;        // false: an error, and no output
  const char* message;  // in the error or the warning
};

// WithParamInterface adds the parameter to a fixture that already derives from Test; TestWithParam
// would bring in a second Test base.
class BadInputs : public GymFiles, public ::testing::WithParamInterface<BadInput> {};

TEST_P(BadInputs, GiveAClearMessageAndLoseNothing) {
  const auto& c = GetParam();
  // A marker no conversion would write: still there after an error, replaced after a success.
  WriteFile(dir + "/in.mid", {0xEE});
  const auto outcome = Convert(c.make(song));
  // Only the first warning is looked at. A success without warnings leaves this empty, and the
  // search for the message then fails.
  const std::string said = outcome.Succeeded ? (outcome.Warnings.empty() ? "" : outcome.Warnings[0]) : outcome.Error;
  EXPECT_EQ(outcome.Succeeded, c.converts) << c.name << ": " << outcome.Error;
  EXPECT_NE(said.find(c.message), std::string::npos) << c.name << ": " << said;
  EXPECT_NE(said.find(dir + "/in.gym"), std::string::npos) << c.name << ": " << said;
  if (c.converts) {
    EXPECT_NE(Output(), (Bytes{0xEE})) << c.name;
  } else {
    EXPECT_EQ(Output(), (Bytes{0xEE})) << c.name;
  }
}

// The declared size is free to disagree with the stream: s.size() - 10 over a stream of the whole
// song must be refused, and so must s.size() + 10.
Bytes Packed(std::uint32_t declared, const Bytes& stream) { return Concat({Header("", "", 0, declared), stream}); }

INSTANTIATE_TEST_SUITE_P(
    Table, BadInputs,
    ::testing::Values(
        BadInput{"empty file", [](const Bytes&) { return Bytes{}; }, false, "is empty"},
        BadInput{"a lone command byte", [](const Bytes&) { return Bytes{0x01}; }, true, "last 1 byte was ignored"},
        BadInput{"cut in a port 0 write",
                 [](const Bytes& s) {
                   // A port 0 write is 0x01, register, value. The value is missing, so the command
                   // byte and the register make the 2 ignored bytes.
                   return Concat({s, {0x01, 0x28}});
                 },
                 true, "last 2 bytes"},
        BadInput{"cut in a port 1 write",
                 [](const Bytes& s) {
                   return Concat({s, {0x02}});
                 },
                 true, "last 1 byte"},
        BadInput{"cut in a PSG write",
                 [](const Bytes& s) {
                   return Concat({s, {0x03}});
                 },
                 true, "last 1 byte"},
        BadInput{"cut in a tone latch",
                 [](const Bytes& s) {
                   // 03 85 is a whole PSG write, but it latches only the low bits of a tone and
                   // the 03 after it has lost its data. The unfinished pair is dropped together: 3
                   // bytes, not 1.
                   return Concat({s, {0x03, 0x85, 0x03}});
                 },
                 true, "last 3 bytes"},
        BadInput{"header shorter than 428 bytes",
                 [](const Bytes&) {
                   const Bytes header = Header("t", "g", 0, 0);
                   // The cut keeps the magic and both tags but ends long before the log would
                   // start at 428.
                   return Bytes(header.begin(), header.begin() + 100);
                 },
                 true, "only 100 bytes long"},
        BadInput{"packed, corrupt stream",
                 [](const Bytes& s) {
                   Bytes stream = Compress(s);
                   // Starting at 2 leaves the zlib header intact, so the stream is still taken for
                   // zlib and fails while inflating. XOR with a nonzero value changes each byte it
                   // touches.
                   for (std::size_t i = 2; i < stream.size(); i += 7) stream[i] ^= 0x5A;
                   return Packed(static_cast<std::uint32_t>(s.size()), stream);
                 },
                 false, "damaged"},
        BadInput{"packed, stream cut short",
                 [](const Bytes& s) {
                   Bytes stream = Compress(s);
                   stream.resize(stream.size() / 2);
                   return Packed(static_cast<std::uint32_t>(s.size()), stream);
                 },
                 false, "cut short"},
        BadInput{"packed, stream longer than declared",
                 [](const Bytes& s) { return Packed(static_cast<std::uint32_t>(s.size() - 10), Compress(s)); }, false,
                 "more than the"},
        BadInput{"packed, stream shorter than declared",
                 [](const Bytes& s) { return Packed(static_cast<std::uint32_t>(s.size() + 10), Compress(s)); }, false,
                 "not the"},
        // Refused before inflating: a small file that claims more than a log may hold.
        BadInput{"packed, a declared size of 4 GiB", [](const Bytes& s) { return Packed(0xFFFFFFFF, Compress(s)); },
                 false, "its packed log would hold 4294967295 bytes, more than the 2 GiB a log may hold"},
        BadInput{"gzipped text", [](const Bytes&) { return Compress(AsBytes("Track list:\n1. Green Hill\n"), 31); },
                 false, "it is gzip-compressed, and what it holds is no GYM or VGM log"},
        BadInput{"a gzip stream inside a gzip stream", [](const Bytes& s) { return Compress(Compress(s, 31), 31); },
                 false, "it is gzip-compressed, and what it holds is no GYM or VGM log"},
        BadInput{"gzipped, cut short",
                 [](const Bytes& s) {
                   Bytes stream = Compress(s, 31);
                   // Unlike the packed stream cut in half above, which is an error, a gzipped log
                   // cut short is converted as far as it goes, with a warning.
                   stream.resize(stream.size() / 2);
                   return stream;
                 },
                 true, "ends early: the compressed file is cut short"},
        BadInput{"packed, no stream at all", [](const Bytes&) { return Packed(100, {}); }, false, "cut short"},
        BadInput{"a text file", [](const Bytes&) { return AsBytes("Track list:\n1. Green Hill Zone\n"); }, false,
                 "is not a GYM or VGM log"},
        BadInput{"a PNG picture",
                 [](const Bytes&) {
                   // The PNG signature and the start of its IHDR chunk. The zeros in it would be
                   // frame ends in a log, yet must not make it pass for one.
                   return Bytes{0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A, 0, 0, 0, 13, 'I', 'H', 'D', 'R'};
                 },
                 false, "is not a GYM or VGM log"},
        BadInput{"a MIDI file",
                 [](const Bytes&) {
                   // A complete MThd chunk: length 6, format 0, one track, division 30.
                   return Concat({AsBytes("MThd"), {0, 0, 0, 6, 0, 0, 0, 1, 0, 30}});
                 },
                 false, "is not a GYM or VGM log"},
        BadInput{"5000 random bytes",
                 [](const Bytes&) {
                   Bytes noise(5000);
                   // A fixed seed gives the same noise on each run. The top byte is taken because
                   // the low bits of such a generator repeat after short periods.
                   std::uint32_t state = 12345;
                   for (auto& byte : noise) {
                     state = state * 1664525u + 1013904223u;
                     byte = static_cast<std::uint8_t>(state >> 24);
                   }
                   noise[0] = 0xA7;  // whatever the generator gives, no command byte
                   return noise;
                 },
                 false, "is not a GYM or VGM log"},
        BadInput{"GYM without the X",
                 [](const Bytes& s) {
                   return Concat({AsBytes("GYM"), {0}, s});
                 },
                 false, "is not a GYM or VGM log"},
        BadInput{"a log after a stray byte that is no command",
                 [](const Bytes& s) {
                   // One stray byte at the very start is enough for a refusal, while the row below
                   // has many at the end and still converts.
                   return Concat({{'G', 0x00}, s});
                 },
                 false, "is not a GYM or VGM log"},
        BadInput{"a log with more than 1% of stray bytes",
                 [](const Bytes& s) {
                   Bytes log = s;
                   // Adds a fiftieth of the song's size: 5000 bytes would get 100 strays, about 2%
                   // of the result and so over the 1% mark.
                   log.insert(log.end(), s.size() / 50, 0x55);
                   return log;
                 },
                 true, "are no commands and were skipped"}),
    CaseName<::testing::TestParamInfo<BadInput>>);

TEST_F(GymFiles, UnreadablePathsAreErrorsThatNameThem) {
  WriteFile(dir + "/out.mid", {0xEE});
  // A folder in place of a file, a missing file, and a file in a missing folder.
  for (const std::string& input : {dir, dir + "/missing.gym", dir + "/no/folder.gym"}) {
    const auto outcome = ConvertFile(input, dir + "/out.mid");
    EXPECT_FALSE(outcome.Succeeded);
    EXPECT_NE(outcome.Error.find("'" + input + "'"), std::string::npos) << outcome.Error;
    // A failed read must leave an earlier output as it was.
    EXPECT_EQ(ReadFile(dir + "/out.mid"), (Bytes{0xEE}));
  }
}

TEST_F(GymFiles, UnwritableOutputsLeaveTheExistingFileAndNoPartialOne) {
  ::mkdir((dir + "/adir").c_str(), 0755);
  // The first path has no parent folder; the second is itself a folder and cannot be replaced by a
  // file.
  for (const std::string& output : {dir + "/no/folder.mid", dir + "/adir"}) {
    const auto outcome = ConvertFile(dir + "/plain.gym", output);
    EXPECT_FALSE(outcome.Succeeded) << output;
    EXPECT_NE(outcome.Error.find(output), std::string::npos) << outcome.Error;
  }
  // Counts the entries of the folder: a temporary file left behind in it would make this 1.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir + "/adir"), {}), 0);
}

}  // namespace
