// The song's names from its tag, as texts in the first track of a split file.
#include <gtest/gtest.h>

#include <cstring>

#include "convert/convert.h"
#include "tests/midi_reader.h"
#include "tests/test_support.h"
#include "tests/vgm_builder.h"

namespace {

using namespace velmora::test;
namespace convert = velmora::convert;

// The first track's name and its other text events, as "kind: text".
std::vector<std::string> FirstTrackTexts(const Bytes& log, const std::string& name, bool songNames) {
  Options options;
  options.SongNames = songNames;
  // Input and output both stay in memory, so `name` is no file on disk, only the name the
  // converter is told. The split layout is asked for because that is where the names are texts of
  // the first track.
  const convert::Outcome outcome = convert::Convert({.In = convert::InputBytes{log, name},
                                                     .Out = convert::OutputToMemory{},
                                                     .Options = options,
                                                     .FileLayout = velmora::midi::Layout::TrackPerChannel});
  // Failure is read only when the expectation fails, as gtest evaluates the streamed part only
  // then.
  EXPECT_TRUE(outcome.Succeeded()) << outcome.Failure->Message;
  const ReadMidi midi = ReadMidiBytes(outcome.File);
  EXPECT_EQ(midi.Error, "");
  std::vector<std::string> texts;
  // An expectation does not stop the helper, so a file that could not be read may get here with no
  // tracks, where front() would be undefined.
  if (midi.Tracks.empty()) return texts;
  for (const ReadEvent& event : midi.Tracks.front().Events) {
    const Bytes& m = event.Message;
    if (m.size() < 3 || m[0] != 0xFF || m[1] > 0x03) continue;
    // The length is a variable-length number whose bytes have the top bit set, except the last.
    // For "Green Hill Zone" it is the one byte 15, so `at` stays 2 and the text starts at 3.
    std::size_t at = 2;
    while (m[at] & 0x80) ++at;
    texts.push_back(std::to_string(m[1]) + ": " + std::string(m.begin() + static_cast<std::ptrdiff_t>(at + 1), m.end()));
  }
  return texts;
}

// The high byte in 0xA4 goes first, as the chip takes it up when 0xA0 is written: block 4, number
// 0x269. 0xF0 keys on all four operators of the first channel, 0x00 lets them go.
Bytes ANote() { return Log().Fm(0, 0xA4, 0x22).Fm(0, 0xA0, 0x69).Fm(0, 0x28, 0xF0).Frame(10).Fm(0, 0x28, 0x00).Take(); }

Bytes VgmOfANote(Vgm vgm) {
  // 7350 samples at 44100 Hz are the 10 frames of ANote, 735 each. 0x66 is the command that ends a
  // VGM's data.
  vgm.Fm(0, 0xA4, 0x22).Fm(0, 0xA0, 0x69).Fm(0, 0x28, 0xF0).Wait(7350).Fm(0, 0x28, 0x00).Raw({0x66});
  return vgm.Build();
}

TEST(SongNames, TheTagsNamesAreTextsOfTheFirstTrack) {
  const Bytes tagged = VgmOfANote(Vgm().Tag(u"Green Hill Zone", u"Sonic the Hedgehog"));
  EXPECT_EQ(FirstTrackTexts(tagged, "song.vgm", true),
            (std::vector<std::string>{"3: Green Hill Zone", "1: Game: Sonic the Hedgehog", "1: System: Mega Drive",
                                      "1: Composer: composer", "1: Year: 1991", "1: Ripped by: ripper",
                                      "1: Notes: notes"}));
  // Without the option, only the name, as the split file always had it.
  EXPECT_EQ(FirstTrackTexts(tagged, "song.vgm", false), (std::vector<std::string>{"3: Green Hill Zone"}));
}

TEST(SongNames, JapaneseNamesStandInForEnglishOnesThatAreEmpty) {
  // The first eight fields are pairs, English then Japanese: title, game, system, composer. A pair
  // with both empty, like the composer's, gives no text at all.
  const Bytes tagged = VgmOfANote(Vgm().TagFields({u"", u"\u30b0\u30ea\u30fc\u30f3\u30d2\u30eb", u"Sonic", u"", u"",
                                                   u"\u30e1\u30ac\u30c9\u30e9\u30a4\u30d6", u"", u"", u"", u"", u""}));
  EXPECT_EQ(FirstTrackTexts(tagged, "song.vgm", true),
            (std::vector<std::string>{"3: \u30b0\u30ea\u30fc\u30f3\u30d2\u30eb", "1: Game: Sonic",
                                      "1: System: \u30e1\u30ac\u30c9\u30e9\u30a4\u30d6"}));
}

TEST(SongNames, AGymHeadersPublisherIsTheCopyright) {
  // The fields have fixed places and the zeros end each text. "Stage 1" fills 4 to 10 of a field
  // that runs to 35.
  Bytes header(428, 0);
  std::memcpy(header.data(), "GYMX", 4);
  std::memcpy(header.data() + 4, "Stage 1", 7);
  std::memcpy(header.data() + 36, "A Game", 6);
  std::memcpy(header.data() + 68, "(C) Someone", 11);
  std::memcpy(header.data() + 132, "A Dumper", 8);
  std::memcpy(header.data() + 164, "a comment", 9);
  EXPECT_EQ(FirstTrackTexts(Concat({header, ANote()}), "song.gym", true),
            (std::vector<std::string>{"3: Stage 1", "1: Game: A Game", "1: Ripped by: A Dumper", "1: Notes: a comment",
                                      "2: (C) Someone"}));
  // A log with no tag is named after its file, and has no texts.
  EXPECT_EQ(FirstTrackTexts(ANote(), "plain.gym", true), (std::vector<std::string>{"3: plain.gym"}));
}

}  // namespace
