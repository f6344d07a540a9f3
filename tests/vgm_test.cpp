/*
 * Checks the VGM reader on bytes built in memory, and the whole conversion on files in a temporary
 * folder. The reader turns VGM commands into the stream of a GYM log: 0 for a frame, 1 or 2 and
 * two bytes for a YM2612 write on either port, 3 and one byte for a PSG write. VGM counts time in
 * samples, and a frame is written each time the total passes a multiple of 735. Expected streams
 * are written by hand, built as a GYM log, or made by a simple second reader in this file. The
 * rest covers gzip, tags, loops, damaged files and what the command line prints.
 */
#include "convert/formats/vgm.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <random>
#include <sstream>

#include "cli/convert_command.h"
#include "tests/midi_reader.h"
#include "tests/test_support.h"
#include "tests/vgm_builder.h"

namespace {

using namespace velmora::test;

Bytes Gzip(const Bytes& data) {
  z_stream stream{};
  // Window bits of 31 are 15 for the largest window plus 16, which asks zlib for a gzip wrapper in
  // place of its own.
  deflateInit2(&stream, 9, Z_DEFLATED, 31, 8, Z_DEFAULT_STRATEGY);
  // deflateBound gives the most the output can take, so a single deflate call with Z_FINISH is
  // enough and no loop is needed.
  Bytes out(deflateBound(&stream, data.size()) + 64);
  // zlib declares its input pointer without const unless told otherwise, but deflate only reads
  // from it.
  stream.next_in = const_cast<Bytef*>(data.data());
  stream.avail_in = static_cast<uInt>(data.size());
  stream.next_out = out.data();
  stream.avail_out = static_cast<uInt>(out.size());
  deflate(&stream, Z_FINISH);
  out.resize(stream.total_out);
  deflateEnd(&stream);
  return out;
}

velmora::convert::VgmResult Read(const Bytes& file) { return velmora::convert::ReadVgm(file); }

// A tune's writes, once as VGM commands and once as the GYM log they stand for.
struct Tune {
  Bytes vgm;
  Bytes gym;
};

// Builds both forms side by side, so a change to one needs the same change to the other. The waits
// are uneven on purpose, to check that samples left over from one wait count towards the next
// frame.
Tune SameTune() {
  Vgm vgm;
  Log gym;
  vgm.Fm(0, 0xB0, 0x32).Fm(0, 0xB4, 0xC0).Fm(0, 0xA4, 0x22).Fm(0, 0xA0, 0x84).Fm(0, 0x28, 0xF0);
  gym.Fm(0, 0xB0, 0x32).Fm(0, 0xB4, 0xC0).Fm(0, 0xA4, 0x22).Fm(0, 0xA0, 0x84).Fm(0, 0x28, 0xF0);
  // 2352 samples are 3 frames of 735 with 147 left over. The later wait of 588 completes the
  // fourth frame exactly, 147 + 588 = 735, and the last 16 samples give no further frame.
  vgm.Raw({0x62, 0x62, 0x63});  // 735 + 735 + 882: three frames
  gym.Frame(3);
  vgm.Fm(0, 0xA4, 0x22).Fm(0, 0xA0, 0xD3).Fm(1, 0xB6, 0x80).Psg(0x8E).Psg(0x0F).Psg(0x94);
  gym.Fm(0, 0xA4, 0x22).Fm(0, 0xA0, 0xD3).Fm(1, 0xB6, 0x80).Psg(0x8E).Psg(0x0F).Psg(0x94);
  vgm.Wait(588).Raw({0x7F}).Fm(0, 0x28, 0x00);  // 2352 + 588 + 16 = 2956: one more frame (4)
  gym.Frame(1).Fm(0, 0x28, 0x00);
  vgm.Raw({0x66});
  return {vgm.Build(), gym.bytes()};
}

class VgmFiles : public ::testing::Test {
 protected:
  void SetUp() override { dir = TempDir("vgm"); }
  // The output is named after the input with ".mid" added, so different names keep their results
  // apart for comparison, while converting the same name again replaces the earlier result.
  Converted Convert(const Bytes& file, const std::string& name, const Options& options = {}) {
    WriteFile(dir + "/" + name, file);
    return ConvertFile(dir + "/" + name, dir + "/" + name + ".mid", options);
  }
  std::string dir;
};

TEST_F(VgmFiles, AVgmAndAGymLogOfTheSameWritesGiveTheSameMidiBytes) {
  const Tune tune = SameTune();
  EXPECT_EQ(Read(tune.vgm).Commands, tune.gym);
  // Steps of 7 give ten of the 64 switch combinations, from 0 (all off) to 63 (all on); each bit
  // stands for one switch, so each is tried both ways.
  for (int options = 0; options < 64; options += 7) {
    const Options switched = Switched(options & 1, options & 2, options & 4, options & 8, options & 16, options & 32);
    ASSERT_TRUE(Convert(tune.gym, "tune.gym", switched).Succeeded);
    const auto outcome = Convert(tune.vgm, "tune.vgm", switched);
    ASSERT_TRUE(outcome.Succeeded) << outcome.Error;
    EXPECT_TRUE(outcome.Warnings.empty());
    EXPECT_EQ(ReadFile(dir + "/tune.vgm.mid"), ReadFile(dir + "/tune.gym.mid")) << options;
  }
  KeepForReader(dir + "/tune.vgm.mid", "vgm-tune");
}

TEST_F(VgmFiles, AGzippedVgmConvertsLikeThePlainOne) {
  const Tune tune = SameTune();
  ASSERT_TRUE(Convert(tune.vgm, "tune.vgm").Succeeded);
  const auto outcome = Convert(Gzip(tune.vgm), "tune.vgz");
  ASSERT_TRUE(outcome.Succeeded) << outcome.Error;
  // Only the compression differs between the two inputs, so the MIDI files must match byte for
  // byte.
  EXPECT_EQ(ReadFile(dir + "/tune.vgz.mid"), ReadFile(dir + "/tune.vgm.mid"));
}

struct WaitCase {
  const char* name;
  Bytes commands;
  Bytes stream;
};

class Waits : public ::testing::TestWithParam<WaitCase> {};

// The stream holds one 0 per finished frame and nothing for a part of one, so the expected bytes
// show both how many frames pass and where they fall among the writes.
TEST_P(Waits, CountAFrameEachTimeTheSamplesPassAMultipleOf735) {
  Vgm vgm;
  vgm.Append(GetParam().commands);
  EXPECT_EQ(Read(vgm.Build()).Commands, GetParam().stream) << GetParam().name;
}

// A 61 wait has its low byte first: DE 02 is 0x02DE = 734. Around the write, 512 + 223 = 735, so
// the frame comes after it. 65535 / 735 is 89 and a rest; Bytes(89, 0) needs the round brackets to
// mean 89 zeros and not the two bytes 89 and 0.
INSTANTIATE_TEST_SUITE_P(
    Samples, Waits,
    ::testing::Values(
        WaitCase{"just short of a frame", {0x61, 0xDE, 0x02}, {}},   // 734
        WaitCase{"one sample more", {0x61, 0xDE, 0x02, 0x70}, {0}},  // 734 + 1
        WaitCase{"a frame and a PAL frame", {0x62, 0x63}, {0, 0}},   // 1617
        WaitCase{"short waits add up", {0x7F, 0x7F, 0x7F}, {}},      // 48
        WaitCase{"a long wait", {0x61, 0xFF, 0xFF}, Bytes(89, 0)},   // 65535
        WaitCase{"waits around a write", {0x61, 0x00, 0x02, 0x52, 0x28, 0x00, 0x61, 0xDF, 0x00}, {1, 0x28, 0x00, 0}},
        WaitCase{"a PSG write between frames", {0x62, 0x50, 0x9F, 0x62}, {0, 3, 0x9F, 0}}),
    CaseName<::testing::TestParamInfo<WaitCase>>);

TEST(VgmReader, DataBlocksFeedTheDacWritesAndSeeksMoveInThem) {
  Vgm vgm;
  vgm.Raw({0x67, 0x66, 0x00, 3, 0, 0, 0, 0x11, 0x22, 0x33});  // a 3-byte sample bank
  // Commands 80 to 8F write the next bank byte to register 2A and then wait for the low four bits.
  // The 15 samples in all are less than a frame, so no 0 appears.
  vgm.Raw({0x80, 0x8F, 0xE0, 2, 0, 0, 0, 0x80});
  // 0x80: 11, wait 0; 0x8F: 22, wait 15; seek to 2; 0x80: 33.
  EXPECT_EQ(Read(vgm.Build()).Commands, (Bytes{1, 0x2A, 0x11, 1, 0x2A, 0x22, 1, 0x2A, 0x33}));
}

// What a VGM of drums and writes stands for, read one command at a time as
// the format's document gives each: the stream, and the header's loop.
struct ReadOneByOne {
  Bytes stream;
  velmora::convert::LogLoop loop;
  bool cut = false;  // the last command is cut off by the end
};

// The reference reader: one command per turn with no shortcuts, so that it is easy to check by
// eye. loopAt is an offset into commands, and psg and fm say whether the header names each chip.
// It knows only the commands that the random test makes, and takes whatever is left over as a
// seek.
ReadOneByOne ReadOneAtATime(const Bytes& bank, const Bytes& commands, std::size_t loopAt, bool psg, bool fm) {
  ReadOneByOne read;
  std::uint64_t samples = 0;
  std::size_t bankAt = 0;
  // Frames come from the running total before and after the wait, so a rest carries over: with 700
  // samples counted, a wait of 40 gives 740 and one frame.
  auto wait = [&](std::uint64_t n) {
    const std::uint64_t before = samples / 735;
    samples += n;
    read.stream.insert(read.stream.end(), samples / 735 - before, 0);
  };
  for (std::size_t at = 0; at < commands.size();) {
    // Noted before the command is carried out, so the loop starts ahead of its bytes. An offset
    // equal to the size of commands is never reached here, which is how a tune without a loop is
    // passed in.
    if (at == loopAt) read.loop = {static_cast<std::int64_t>(samples / 735), 0, read.stream.size(), 0};
    const std::uint8_t command = commands[at];
    const std::size_t operands = command == 0x61 || command == 0x52 || command == 0x53 ? 2 : command == 0x50 ? 1 : command == 0xE0 ? 4 : 0;
    // at + operands is the index of the command's last byte. If that lies outside the data, the
    // command is cut and nothing of it is carried out: 61 10 at the very end has its last operand
    // missing.
    if (at + operands >= commands.size()) {
      read.cut = true;
      break;
    }
    if (command >= 0x80 && command <= 0x8F) {
      // Past the end of the bank a sample reads as 0, and the write is still made.
      if (fm) read.stream.insert(read.stream.end(), {1, 0x2A, bankAt < bank.size() ? bank[bankAt] : std::uint8_t{0}});
      // The position moves on even when the FM chip is absent, and the wait below counts as well;
      // only the write is left out.
      ++bankAt;
      wait(command & 0x0F);
      at += 1;
    } else if (command >= 0x70 && command <= 0x7F) {
      wait((command & 0x0F) + 1u);
      at += 1;
    } else if (command == 0x61) {
      wait(commands[at + 1] | commands[at + 2] << 8);
      at += 3;
    } else if (command == 0x62) {
      wait(735);
      at += 1;
    } else if (command == 0x52 || command == 0x53) {
      if (fm) read.stream.insert(read.stream.end(), {command == 0x52 ? std::uint8_t{1} : std::uint8_t{2}, commands[at + 1], commands[at + 2]});
      at += 3;
    } else if (command == 0x50) {
      if (psg) read.stream.insert(read.stream.end(), {3, commands[at + 1]});
      at += 2;
    } else {  // 0xE0: seek in the bank
      // Only the low two bytes of the position are read. That is enough because the banks here are
      // under 3000 bytes and the test writes zeros above.
      bankAt = commands[at + 1] | commands[at + 2] << 8;
      at += 5;
    }
  }
  read.loop.EndFrame = static_cast<std::int64_t>(samples / 735);
  read.loop.EndOffset = read.stream.size();
  return read;
}

// Runs of writes, waits and DAC samples are read in a loop of their own;
// they must give what the commands give one at a time, across frame ends,
// the bank's end, seeks, a loop that starts inside a run, a chip the log
// lacks and a command cut off by the end.
TEST(VgmReader, RunsOfCommandsReadAsTheirCommandsOneAtATime) {
  // A fixed seed makes each run draw the same numbers, so the round printed by a failure can be
  // repeated.
  std::mt19937 random(7);
  for (int round = 0; round < 300; ++round) {
    Bytes bank(random() % 3000);
    for (auto& b : bank) b = static_cast<std::uint8_t>(random());
    Bytes commands;
    std::vector<std::size_t> starts;
    const int count = 1 + static_cast<int>(random() % 4000);
    for (int i = 0; i < count; ++i) {
      starts.push_back(commands.size());
      // Every other round mostly writes and short waits in turn, as a
      // driver that plays its drums through the DAC register writes them.
      auto pick = random() % 100;
      // In odd rounds 45 in 100 picks become YM2612 writes, 45 short waits and 5 DAC samples; the
      // last 5 stay as drawn, a PSG write or a seek.
      if (round % 2 == 1) pick = pick < 45 ? 90 : pick < 90 ? 80 : pick < 95 ? 0 : pick;
      if (pick < 80) {
        commands.push_back(static_cast<std::uint8_t>(0x80 | random() % 16));
      } else if (pick < 85) {
        commands.push_back(static_cast<std::uint8_t>(0x70 | random() % 16));
      } else if (pick < 88) {
        // The high byte stays below 8, so a wait is at most 2047 samples, which can pass two or
        // three frame ends at once.
        commands.insert(commands.end(), {0x61, static_cast<std::uint8_t>(random()), static_cast<std::uint8_t>(random() % 8)});
      } else if (pick < 90) {
        commands.push_back(0x62);
      } else if (pick < 95) {
        // Registers run from 0x30 to 0xAF, which leaves out 0x2A, so a DAC write in the stream can
        // only come from a sample command.
        commands.insert(commands.end(), {static_cast<std::uint8_t>(0x52 + random() % 2), static_cast<std::uint8_t>(0x30 + random() % 0x80), static_cast<std::uint8_t>(random())});
      } else if (pick < 98) {
        commands.insert(commands.end(), {0x50, static_cast<std::uint8_t>(random())});
      } else {
        // Up to 9 past the bank's size, so some seeks land beyond the end, where samples read as
        // 0.
        const auto to = static_cast<std::uint32_t>(random() % (bank.size() + 10));
        commands.insert(commands.end(), {0xE0, static_cast<std::uint8_t>(to), static_cast<std::uint8_t>(to >> 8), 0, 0});
      }
    }
    // The two remainders differ, so at most one chip is missing in a round; a file with neither is
    // refused and would give no stream to compare.
    const bool psg = round % 5 != 1, fm = round % 5 != 2;
    // Every fourth round loses its last one or two bytes. The min keeps the subtraction from going
    // below zero when all that was made is a single byte.
    if (round % 4 == 3) commands.resize(commands.size() - std::min<std::size_t>(commands.size(), 1 + random() % 2));
    const bool looped = round % 3 != 0 && !commands.empty();
    while (!starts.empty() && starts.back() >= commands.size()) starts.pop_back();
    // The line above drops the commands that the cut removed. If none is left, offset 0 stands in,
    // so that the list is not empty.
    if (starts.empty()) starts.push_back(0);
    const std::size_t loopCommand = looped ? starts[random() % starts.size()] : commands.size();
    Vgm vgm;
    if (!psg) vgm.Set(0x0C, 0);
    if (!fm) vgm.Set(0x2C, 0);
    const auto size = static_cast<std::uint32_t>(bank.size());
    vgm.Raw({0x67, 0x66, 0x00, static_cast<int>(size & 0xFF), static_cast<int>(size >> 8), 0, 0});
    vgm.Append(bank);
    // Taken after the bank, because LoopAt counts from the start of all the data and the block
    // with its 7 leading bytes comes before the commands.
    const std::size_t commandsAt = vgm.DataSize();
    vgm.Append(commands);
    if (looped) vgm.LoopAt(commandsAt + loopCommand, 1000);
    const auto result = Read(vgm.Build());
    const ReadOneByOne expected = ReadOneAtATime(bank, commands, loopCommand, psg, fm);
    ASSERT_EQ(result.Commands, expected.stream) << "round " << round;
    const bool warned = std::any_of(result.Warnings.begin(), result.Warnings.end(),
                                    [](const std::string& w) { return w.find("ends inside a command") != std::string::npos; });
    EXPECT_EQ(warned, expected.cut) << "round " << round;
    // A loop needs at least one whole frame. When its start and the end of the tune fall in the
    // same frame, no loop is expected, even though the header gives one. The expected end is the
    // end of the stream, not the 1000 samples in the header.
    if (looped && expected.loop.EndFrame > expected.loop.StartFrame) {
      ASSERT_TRUE(result.Loop) << "round " << round;
      EXPECT_EQ(*result.Loop, expected.loop) << "round " << round;
    } else {
      EXPECT_FALSE(result.Loop) << "round " << round;
    }
  }
}

TEST(VgmReader, StreamCommandsAndPcmWritesAreConsumedWhole) {
  Vgm vgm;
  // Seven commands with 4, 4, 5, 10, 1, 4 and 11 operand bytes. A wrong length would make the
  // reader take an operand for a command, or swallow the PSG write that follows.
  vgm.Raw({0x90, 0, 2, 0, 0x2A, 0x91, 0,    0, 1, 0, 0x92, 0,    0x44, 0xAC, 0, 0, 0x93, 0, 1, 2, 3, 4, 5,
           6,    7, 8, 9, 0x94, 0,    0x95, 0, 1, 0, 0,    0x68, 0x66, 0,    0, 0, 0,    0, 0, 0, 1, 0, 0});
  vgm.Psg(0x9F);
  const auto result = Read(vgm.Build());
  EXPECT_EQ(result.Commands, (Bytes{3, 0x9F}));
  EXPECT_TRUE(result.Warnings.empty());
}

// Every command the format's document lists with a fixed length, by its
// operand bytes: each consumed whole, so that the write after it is read.
TEST(VgmReader, EveryCommandOfTheFormatIsConsumedWhole) {
  struct Range {
    int first, last;
    int operands;
    bool otherChip;  // warned of as a chip left out
  };
  // Commands that add to the stream, wait, end it, or carry or move in sample data are not in this
  // table, since their effect would show in the result; other tests cover them.
  const std::vector<Range> documented{
      {0x30, 0x3E, 1, true},   {0x3F, 0x3F, 1, false}, {0x40, 0x4E, 2, false}, {0x4F, 0x4F, 1, false},
      {0x51, 0x51, 2, true},   {0x54, 0x5F, 2, true},  {0x68, 0x68, 11, false}, {0x90, 0x91, 4, false},
      {0x92, 0x92, 5, false},  {0x93, 0x93, 10, false}, {0x94, 0x94, 1, false}, {0x95, 0x95, 4, false},
      {0xA0, 0xBF, 2, true},   {0xC0, 0xDF, 3, true},  {0xE1, 0xFF, 4, true}};
  for (const Range& range : documented) {
    for (int command = range.first; command <= range.last; ++command) {
      Vgm vgm;
      vgm.Raw({command});
      vgm.Append(Bytes(static_cast<std::size_t>(range.operands), 0));
      // The marker: had one byte too many been consumed, its 50 would be lost and 9F read as a
      // command.
      vgm.Psg(0x9F);
      const auto result = Read(vgm.Build());
      EXPECT_EQ(result.Commands, (Bytes{3, 0x9F})) << std::hex << command;
      EXPECT_EQ(result.Warnings.size(), range.otherChip ? 1u : 0u) << std::hex << command;
    }
  }
}

TEST(VgmReader, OtherChipsAreLeftOutWithOneWarning) {
  Vgm vgm;
  // Several of these carry 28 F0, the same operands as the key write below. The stream must hold
  // that write once, from command 52, and seven skipped commands must give one warning, not seven.
  vgm.Raw({0x51, 0x10, 0x20, 0xA2, 0x28, 0xF0, 0xA3, 0x28, 0xF0, 0x30, 0x9F, 0x54, 1, 2, 0xB4, 1, 2, 0xC0, 1, 2, 3});
  vgm.Fm(0, 0x28, 0xF0);
  const auto result = Read(vgm.Build());
  EXPECT_EQ(result.Commands, (Bytes{1, 0x28, 0xF0}));
  ASSERT_EQ(result.Warnings.size(), 1u);
  EXPECT_NE(result.Warnings[0].find("other sound chips"), std::string::npos);
}

TEST(VgmReader, TheEndCommandStopsTheStream) {
  Vgm vgm;
  // The second PSG write is well formed, so only the 66 before it can keep it out.
  vgm.Psg(0x9F).Raw({0x66}).Psg(0x90);
  EXPECT_EQ(Read(vgm.Build()).Commands, (Bytes{3, 0x9F}));
}

TEST(VgmReader, OlderVersionsKeepTheirHeaderRules) {
  // Before 1.10 the FM clock is at 0x10; before 1.50 the data starts at 0x40.
  Vgm vgm(0x101);
  // The clock at 0x2C is cleared so that only the one at 0x10 can make the chip present, and 0x34
  // holds an offset that must be ignored. The header shrinks last, after the fields are set, so
  // that the first command lands at 0x40.
  vgm.Set(0x2C, 0).Set(0x10, 7670453).Set(0x34, 0x1234).HeaderSize(0x40);
  vgm.Fm(0, 0x28, 0x01);
  EXPECT_EQ(Read(vgm.Build()).Commands, (Bytes{1, 0x28, 0x01}));
  // A 1.50 file with a zero data offset starts at 0x40 too.
  Vgm zero(0x150);
  zero.Set(0x34, 0).HeaderSize(0x40);
  zero.Psg(0x90);
  EXPECT_EQ(Read(zero.Build()).Commands, (Bytes{3, 0x90}));
}

TEST(VgmReader, WritesToAChipTheHeaderDoesNotHaveAreDropped) {
  Vgm vgm;
  vgm.Set(0x0C, 0);  // no PSG
  vgm.Psg(0x9F).Fm(0, 0x28, 0xF0);
  EXPECT_EQ(Read(vgm.Build()).Commands, (Bytes{1, 0x28, 0xF0}));
}

TEST(VgmReader, ReadsTheEnglishNamesOfTheTag) {
  Vgm vgm;
  vgm.Psg(0x9F).Raw({0x66}).Tag(u"Green Hill Zone \u266A", u"Sonic the Hedgehog");
  const auto result = Read(vgm.Build());
  // The reader turns UTF-16 into UTF-8: U+266A becomes the three bytes E2 99 AA.
  EXPECT_EQ(result.Tags.Title, "Green Hill Zone \xE2\x99\xAA");
  EXPECT_EQ(result.Tags.Game, "Sonic the Hedgehog");
}

// No control character reaches a report line or a text event: C1's CSI
// (U+009B) would start a command on a terminal. A name of spaces is none.
TEST(VgmReader, TagsHoldNoControlCharactersAndNoBlankNames) {
  Vgm vgm;
  // Only the control characters go. The "2J" after U+009B is ordinary text and stays, which is
  // harmless once nothing introduces it.
  vgm.Psg(0x9F).Raw({0x66}).Tag(u"Green\u009B2J Hill\u0085\u0007", u"   ");
  const auto result = Read(vgm.Build());
  EXPECT_EQ(result.Tags.Title, "Green2J Hill");
  EXPECT_EQ(result.Tags.Game, "");
}

struct BadVgm {
  const char* name;
  // A function and not the bytes themselves, so that each file is built when its case runs.
  std::function<Bytes()> make;
  // True for damage that still gives a MIDI file with a warning, false for a file that is refused.
  bool converts;
  const char* message;
};

class BadVgms : public VgmFiles, public ::testing::WithParamInterface<BadVgm> {};

TEST_P(BadVgms, GiveAClearMessage) {
  const auto& c = GetParam();
  const auto outcome = Convert(c.make(), "bad.vgm");
  // Takes the first warning of a conversion or the error of a refusal, so one set of checks fits
  // both kinds of case.
  const std::string said = outcome.Succeeded ? (outcome.Warnings.empty() ? "" : outcome.Warnings[0]) : outcome.Error;
  EXPECT_EQ(outcome.Succeeded, c.converts) << said;
  EXPECT_NE(said.find(c.message), std::string::npos) << said;
  EXPECT_NE(said.find("bad.vgm"), std::string::npos) << said;
  // A refused file must leave no MIDI file behind.
  EXPECT_EQ(FileExists(dir + "/bad.vgm.mid"), c.converts);
}

// The number of ignored bytes counts from the start of the cut command: in the data block it is
// the 7 leading bytes plus the 2 held of the 16 claimed, 9 in all. The 2 GiB case holds a single
// byte of its claim, so the size must be checked against the file before it is used.
INSTANTIATE_TEST_SUITE_P(
    Table, BadVgms,
    ::testing::Values(
        BadVgm{"neither chip", [] { return Vgm().Set(0x0C, 0).Set(0x2C, 0).Psg(0x9F).Build(); }, false,
               "neither a YM2612 nor an SN76489"},
        BadVgm{"header cut short", [] { return Bytes{'V', 'g', 'm', ' ', 0, 0, 0, 0}; }, false, "cut short"},
        BadVgm{"data offset past the end", [] { return Vgm().Set(0x34, 0x100000).Build(); }, false, "past the end"},
        BadVgm{"cut in a YM2612 write",
               [] {
                 return Vgm().Psg(0x9F).Raw({0x52, 0x28}).Build();
               },
               true, "last 2 bytes were ignored"},
        BadVgm{"cut after a PSG command", [] { return Vgm().Psg(0x9F).Raw({0x50}).Build(); }, true,
               "the last 1 byte was ignored"},
        BadVgm{"cut in a wait",
               [] {
                 return Vgm().Psg(0x9F).Raw({0x61, 0x10}).Build();
               },
               true, "last 2 bytes"},
        BadVgm{"cut in a data block",
               [] {
                 return Vgm().Psg(0x9F).Raw({0x67, 0x66, 0x00, 0x10, 0, 0, 0, 1, 2}).Build();
               },
               true, "last 9 bytes"},
        BadVgm{"a data block claiming 2 GiB",
               [] {
                 return Vgm().Raw({0x67, 0x66, 0x00, 0xFF, 0xFF, 0xFF, 0x7F, 1}).Build();
               },
               true, "ends inside a command"}),
    CaseName<::testing::TestParamInfo<BadVgm>>);

TEST_F(VgmFiles, TheCommandLineNamesTheTrackAndGameOfTheTag) {
  Vgm vgm;
  vgm.Psg(0x9F).Raw({0x66}).Tag(u"Title Screen", u"Some Game");
  WriteFile(dir + "/song.vgz", Gzip(vgm.Build()));
  std::ostringstream out, err;
  EXPECT_EQ(velmora::cli::RunConvertCommand({dir + "/song.vgz"}, out, err), 0) << err.str();
  // The output takes the input's place and name with the ending replaced by ".mid", and the track
  // and game follow in brackets.
  EXPECT_EQ(out.str(),
            "converted '" + dir + "/song.vgz' -> '" + dir + "/song.mid' (\"Title Screen\" from \"Some Game\")\n");
}

TEST_F(VgmFiles, ASplitFileNamesItsFirstTrackAfterTheTagsTitle) {
  Vgm vgm;
  vgm.Psg(0x9F).Raw({0x66}).Tag(u"Title Screen \u266A", u"Some Game");
  WriteFile(dir + "/song.vgm", vgm.Build());
  std::ostringstream out, err;
  ASSERT_EQ(velmora::cli::RunConvertCommand({"--split-channels", dir + "/song.vgm"}, out, err), 0) << err.str();
  const ReadMidi midi = ReadMidiBytes(ReadFile(dir + "/song.mid"));
  ASSERT_EQ(midi.Error, "");
  // The title must be the very first event of the first track.
  EXPECT_EQ(TrackNameOf(midi.Tracks.at(0).Events.at(0)), "Title Screen \u266A");
}

// Ten seconds of notes, with its length in the header and its end command.
Bytes TenSeconds(bool withEnd = true) {
  Vgm vgm;
  for (int frame = 0; frame < 600; ++frame) {
    vgm.Fm(0, 0xA4, 0x22).Fm(0, 0xA0, frame & 0xFF).Fm(0, 0x28, frame % 2 ? 0xF0 : 0x00).Wait(735);
  }
  if (withEnd) vgm.Raw({0x66});
  // The header's length is 600 * 735 = 441000 samples, 10 seconds at VGM's 44100 per second. It is
  // set with or without the end command, so the reader can compare what it finds with what was
  // promised.
  vgm.Set(0x18, 600 * 735);
  return vgm.Build();
}

TEST_F(VgmFiles, ALogCutShortConvertsWhatItHoldsAndSaysHowMuch) {
  const Bytes whole = TenSeconds();
  Bytes half = whole;
  // Keeps the 0x100-byte header and half of the commands. Each frame takes 12 bytes, so 3600 of
  // the 7201 are left: 300 whole frames, or 5.0 s.
  half.resize(0x100 + (whole.size() - 0x100) / 2);
  // Where the unpacked data stops depends on the compression, so for this file the expected text
  // leaves out the seconds.
  Bytes gzipCut = Gzip(whole);
  gzipCut.resize(gzipCut.size() / 2);
  const struct {
    const char* Name;
    Bytes File;
    std::string Warning;  // after the file's name; empty for none
  } cases[] = {
      {"whole.vgm", whole, ""},
      {"whole.vgz", Gzip(whole), ""},
      {"half.vgm", half, " ends early: 5.0 s of 10.0 s"},
      {"half.vgz", Gzip(half), " ends early: 5.0 s of 10.0 s"},
      {"gzip-cut.vgz", gzipCut, " ends early: "},
      {"no-end.vgm", TenSeconds(false), " ends early: after 10.0 s"},
  };
  for (const auto& c : cases) {
    WriteFile(dir + "/" + c.Name, c.File);
    const auto outcome = ConvertFile(dir + "/" + c.Name, dir + "/out.mid");
    ASSERT_TRUE(outcome.Succeeded) << c.Name << ": " << outcome.Error;
    if (c.Warning.empty()) {
      // front() on an empty list is never reached: the message after an EXPECT is only built when
      // the check fails, and then there is a warning.
      EXPECT_TRUE(outcome.Warnings.empty()) << c.Name << ": " << outcome.Warnings.front();
      continue;
    }
    // Cut in the middle of a command, it says so too.
    ASSERT_FALSE(outcome.Warnings.empty()) << c.Name;
    // The early end is the last warning. Others may come before it only if they report a command
    // cut in the middle, which the loop below checks.
    EXPECT_TRUE(outcome.Warnings.back().starts_with("'" + dir + "/" + c.Name + "'" + c.Warning)) << outcome.Warnings.back();
    for (std::size_t i = 0; i + 1 < outcome.Warnings.size(); ++i) {
      EXPECT_NE(outcome.Warnings[i].find("ends inside a command"), std::string::npos) << outcome.Warnings[i];
    }
    // What it holds is the song up to the cut.
    EXPECT_GT(ReadMidiBytes(ReadFile(dir + "/out.mid")).Tracks.at(0).Events.size(), 100u) << c.Name;
  }
}

TEST_F(VgmFiles, AGzippedFileThatIsNoVgmIsReadAsTheGymLogItHolds) {
  const Bytes log = Log().Fm(0, 0x28, 0xF0).Frame(3).Fm(0, 0x28, 0x00).bytes();
  const auto gzipped = Convert(Gzip(log), "odd.gym");
  ASSERT_TRUE(gzipped.Succeeded) << gzipped.Error;
  const Bytes fromGzip = ReadFile(dir + "/odd.gym.mid");
  ASSERT_TRUE(Convert(log, "plain.gym").Succeeded);
  // With no VGM inside, the unpacked bytes are taken as a GYM log, so the result must equal that
  // of the same log stored plain.
  EXPECT_EQ(fromGzip, ReadFile(dir + "/plain.gym.mid"));
}

}  // namespace

namespace {

TEST(VgmReader, AVgmThatWouldPlayForYearsIsRefused) {
  // Each 61 FF FF waits 65535 samples, 89 frames; 25 million of them pass 2^31 frames.
  Vgm vgm;
  Bytes waits;
  // Room for all 75 million bytes at once, so that the vector does not copy itself again and again
  // while it grows.
  waits.reserve(3 * 25'000'000);
  for (int i = 0; i < 25'000'000; ++i) waits.insert(waits.end(), {0x61, 0xFF, 0xFF});
  vgm.Append(waits);
  const auto result = velmora::convert::ReadVgm(vgm.Build());
  ASSERT_TRUE(result.Failure);
  EXPECT_EQ(result.Failure->Kind, velmora::convert::ErrorKind::TooLong);
  EXPECT_NE(result.Failure->Message.find("longer than a log can hold"), std::string::npos) << result.Failure->Message;
  // A refusal hands out no partial stream, so a caller cannot mistake the part read so far for the
  // tune.
  EXPECT_TRUE(result.Commands.empty());
}

}  // namespace
