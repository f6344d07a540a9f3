// PSG notes that sound only while their channel can be heard.
#include <gtest/gtest.h>

#include <iostream>
#include <map>

#include "convert/chips/frequency_to_note.h"
#include "tests/midi_reader.h"
#include "tests/test_support.h"

namespace {

using namespace velmora::test;
using velmora::convert::PsgNotes;

// Every other option keeps its default, so a difference from a plain Options{} comes from the Psg
// setting alone.
Options Audible() {
  Options options;
  options.Psg = PsgNotes::Audible;
  return options;
}

// Tone channel 1 at period 254 (note 69); 0x8F 0x11 moves it to 0x11F, another note.
Log Tone69() { return Log().Psg(0x8E).Psg(0x0F); }
// 0x8F carries the low four bits, 0xF, and 0x11 the high part: 0x11 * 16 + 15 = 0x11F. The note
// comes from the converter's own function, so the cases below check when a note changes, not how a
// period maps to a note.
const int kOther = velmora::convert::FrequencyToNote(0x11F, 1);

struct AudibleCase {
  const char* name;
  Bytes log;
  Bytes events;  // after the set-up events
};

class AudiblePsg : public ::testing::TestWithParam<AudibleCase> {};

// The whole byte stream is compared, so an extra event, a missing one or a wrong delay fails the
// case as much as a wrong note does.
TEST_P(AudiblePsg, NotesSoundWhileTheChannelCanBeHeard) {
  EXPECT_EQ(ScanEvents(GetParam().log, Audible()), GetParam().events);
}

// The first argument of an expected event is its delay in frames since the event before it, not
// its time in the song. A note's velocity equals the channel's volume as it starts: attenuation 2
// gives volume 110, hence NoteOn(0, 10, 69, 110). The volume goes out before the note on or note
// off it causes. No note off for key 0 comes before a first note here, unlike in the as-written
// mode.
INSTANTIATE_TEST_SUITE_P(
    Table, AudiblePsg,
    ::testing::Values(
        AudibleCase{"a tone is silent until it can be heard", Tone69().Frame(2).Psg(0x92).bytes(),
                    Concat({Control(2, 10, 7, 110), NoteOn(0, 10, 69, 110)})},
        AudibleCase{"each audible stretch of one period is its own note",
                    Tone69().Psg(0x90).Frame(3).Psg(0x9F).Frame(2).Psg(0x90).Frame(4).Psg(0x9F).bytes(),
                    Concat({Control(0, 10, 7, 127), NoteOn(0, 10, 69, 127), Control(3, 10, 7, 0), NoteOff(0, 10, 69),
                            Control(2, 10, 7, 127), NoteOn(0, 10, 69, 127), Control(4, 10, 7, 0), NoteOff(0, 10, 69)})},
        AudibleCase{
            "a swell without silence is one note", Tone69().Psg(0x98).Frame(1).Psg(0x94).Frame(1).Psg(0x90).bytes(),
            Concat({Control(0, 10, 7, 59), NoteOn(0, 10, 69, 59), Control(1, 10, 7, 93), Control(1, 10, 7, 127)})},
        AudibleCase{
            "a period change while heard changes the note", Tone69().Psg(0x90).Frame(2).Psg(0x8F).Psg(0x11).bytes(),
            Concat({Control(0, 10, 7, 127), NoteOn(0, 10, 69, 127), NoteOff(2, 10, 69), NoteOn(0, 10, kOther, 127)})},
        AudibleCase{"a period change while silent waits to be heard",
                    Tone69().Frame(1).Psg(0x8F).Psg(0x11).Frame(1).Psg(0x92).bytes(),
                    Concat({Control(2, 10, 7, 110), NoteOn(0, 10, kOther, 110)})},
        AudibleCase{"period 0 ends the note", Tone69().Psg(0x90).Frame(5).Psg(0x80).Psg(0x00).bytes(),
                    Concat({Control(0, 10, 7, 127), NoteOn(0, 10, 69, 127), NoteOff(5, 10, 69)})},
        AudibleCase{"the noise channel follows the same rules",
                    Log().Psg(0xE5).Frame(1).Psg(0xF0).Frame(2).Psg(0xFF).Frame(1).Psg(0xF3).bytes(),
                    Concat({Program(0, 13, 126), Control(1, 13, 7, 127), NoteOn(0, 13, 60, 127), Control(2, 13, 7, 0),
                            NoteOff(0, 13, 60), Control(1, 13, 7, 102), NoteOn(0, 13, 60, 102)})},
        AudibleCase{"noise at rate 3 takes tone 2's period as its note",
                    Log().Psg(0xE3).Psg(0xF0).Frame(1).Psg(0xCE).Psg(0x0F).Psg(0xD0).bytes(),
                    Concat({Program(0, 13, 125), Control(0, 13, 7, 127), NoteOn(0, 13, 60, 127), NoteOff(1, 13, 60),
                            NoteOn(0, 13, 69, 127), Control(0, 12, 7, 127)})}),
    CaseName<::testing::TestParamInfo<AudibleCase>>);

// As written, volume 0 arrives two frames into the note and no note off follows, so the note is
// held in silence. That held time is what the corpus test below measures.
TEST(AudiblePsg, IsNotTheDefault) {
  EXPECT_EQ(Options{}.Psg, PsgNotes::AsWritten);
  // As written, the tone sounds from its latch, heard or not.
  EXPECT_EQ(ScanEvents(Tone69().Frame(2).Psg(0x9F).bytes()),
            Concat({NoteOff(0, 10, 0), NoteOn(0, 10, 69), Control(2, 10, 7, 0)}));
}

// Over the real rips: the share of PSG note time during which the channel's
// volume is 0.
struct SilentShare {
  // Silent time is a part of the total. Both add up over many files in the files' own time units,
  // so it is their ratio that gets compared.
  double silent = 0, total = 0;
};

// Adds one file's times to the share, reading its first track alone. At most one note is tracked
// for a channel, whatever its key. With volume 127, a note on at 0, volume 0 at 2 and a note off
// at 5, the total grows by 5 and the silent time by 3. A note still on at the end of the track
// adds nothing to the total.
void AddSilentTime(const ReadMidi& midi, SilentShare& share) {
  std::map<int, int> volume;  // by channel
  std::map<int, std::uint64_t> started;
  std::map<int, std::uint64_t> silentSince;
  std::map<int, bool> sounding;
  for (const ReadEvent& event : midi.Tracks.at(0).Events) {
    const int status = event.Message[0];
    const int channel = status & 0x0F;
    // Channels 10 to 12 carry the PSG's tones and 13 its noise; the rest of the song is left out
    // of the share.
    if (status == 0xFF || channel < 10 || channel > 13) continue;
    const std::uint64_t now = event.Time;
    // Read before the event changes the volume, so it tells of the stretch that ends now. The
    // count test keeps a channel with no volume yet from counting as silent, since operator[]
    // would add it with volume 0.
    const bool wasSilent = volume.count(channel) && volume[channel] == 0;
    auto closeSilence = [&] {
      if (sounding[channel] && wasSilent) share.silent += static_cast<double>(now - silentSince[channel]);
    };
    if ((status & 0xF0) == 0xB0 && event.Message[1] == 7) {
      // The stretch must be closed before the volume and its start are overwritten. Volume 0 sent
      // at 2 and again at 4 during a note adds 2 here, then counting restarts at 4, so no time is
      // counted twice.
      closeSilence();
      volume[channel] = event.Message[2];
      silentSince[channel] = now;
    } else if ((status & 0xF0) == 0x90 || (status & 0xF0) == 0x80) {
      // A note on with velocity 0 is a note off in MIDI.
      const bool on = (status & 0xF0) == 0x90 && event.Message[2] > 0;
      // A new note on also ends the note before it, so a retrigger with no note off between is
      // still counted. A note off on a channel with no note adds nothing.
      if (sounding[channel]) {
        share.total += static_cast<double>(now - started[channel]);
        closeSilence();
      }
      sounding[channel] = on;
      started[channel] = now;
      silentSince[channel] = now;
    }
  }
}

TEST(AudiblePsg, RealRipsHoldNoPsgNoteAtVolumeZero) {
  const std::vector<std::string> rips = RealRips(VELMORA_CORPUS_DIR);
  if (rips.empty()) GTEST_SKIP() << "no corpus at " << VELMORA_CORPUS_DIR;
  SilentShare asWritten, audible;
  const std::string dir = TempDir("audible");
  for (const std::string& rip : rips) {
    for (const bool hear : {false, true}) {
      const std::string output = dir + "/out.mid";
      ASSERT_TRUE(ConvertFile(rip, output, hear ? Audible() : Options{}).Succeeded) << rip;
      const ReadMidi midi = ReadMidiBytes(ReadFile(output));
      ASSERT_EQ(midi.Error, "") << rip;
      AddSilentTime(midi, hear ? audible : asWritten);
    }
  }
  // A total of 0 would make the shares below 0 / 0, and would mean the corpus had no PSG notes to
  // judge.
  ASSERT_GT(asWritten.total, 0);
  ASSERT_GT(audible.total, 0);
  const double before = asWritten.silent / asWritten.total, after = audible.silent / audible.total;
  std::cout << "PSG note time at volume 0: " << 100 * before << "% as written, " << 100 * after << "% audible\n";
  // The as-written share is printed for comparison and not checked; the audible one must stay
  // under 1 percent.
  EXPECT_LT(after, 0.01);
}

}  // namespace
