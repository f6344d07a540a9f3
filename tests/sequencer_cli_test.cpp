// --sequencer: the options for editing a song in a sequencer, in one flag.
#include <gtest/gtest.h>

#include <map>

#include "tests/drum_song.h"
#include "tests/midi_reader.h"
#include "tests/run_command.h"
#include "tests/test_support.h"

namespace {

using namespace velmora::test;

// Runs the converter on songs with different option lists and compares what the runs wrote and
// said. ConvertWith is the way into every test here: it runs the command and joins the result with
// the bytes of the output file. The parameterized cases hold --sequencer to the same options
// spelled out one by one. The later tests read the file back as MIDI and look at its tracks, using
// PlaysANote and ZeroLengthNotes to judge them; those on real rips are skipped when there is no
// corpus.
struct Converted : Result {
  Bytes file;
};

// Converts `song` with `args` into `out`, and keeps what the run said and wrote.
Converted ConvertWith(std::vector<std::string> args, const std::string& song, const std::string& out) {
  // The list is taken by value, so the caller's options stay as they were and can be used for
  // another run.
  args.insert(args.end(), {"-f", "-o", out, song});
  const Result run = RunCommand(args);
  // The file is read only after a run that succeeded. Tests reuse one output path, so after a
  // failure the bytes there could be an earlier run's; an empty file is given instead.
  return {run, run.status == 0 ? ReadFile(out) : Bytes{}};
}

struct SequencerCase {
  const char* name;
  std::vector<std::string> alone;     // with --sequencer
  std::vector<std::string> spelled;   // the same, option by option
};

// GoogleTest finds this by its name and argument type, and prints the case's name in place of the
// struct's raw bytes.
void PrintTo(const SequencerCase& c, std::ostream* out) { *out << c.name; }

class Sequencer : public ::testing::TestWithParam<SequencerCase> {};

// The numbers and words without dashes are values of the option before them, so "--bend-range",
// "12" and "--tempo", "auto" must stay side by side.
const std::vector<std::string> kEverything = {"--tracks-with-notes", "--settled-notes", "--settled-controllers", "--attack-notes", "--fm-audible-notes", "--sounding-pitch", "--song-names", "--bend-range", "12", "--dynamics", "--psg-drums", "--fm-drums", "--sample-drums", "--tempo", "auto",
                                              "--psg-audible-notes", "--psg-bends", "--loop-markers", "--gm-programs", "--chip-mix"};

TEST_P(Sequencer, IsTheOptionsItStandsFor) {
  const std::string dir = TempDir("sequencer");
  // Drums and notes together, so that every one of the options has something to change.
  const std::string song = dir + "/song.gym";
  // Each pair is a drum's place in the kit and when it is struck: {1, 24} is the hat at 24. The
  // last strike, at 72, comes before the song's length of 90.
  WriteFile(song, DrumSong({Kick(), Hat()}, {{0, 12}, {1, 24}, {0, 36}, {1, 48}, {0, 60}, {1, 72}}, 90).Gym());
  const Converted alone = ConvertWith(GetParam().alone, song, dir + "/song.mid");
  // Both runs write to the same path, so a path named in their messages can't make the outputs
  // differ. The first run's bytes are already in memory when this one replaces the file.
  const Converted spelled = ConvertWith(GetParam().spelled, song, dir + "/song.mid");
  ASSERT_EQ(alone.status, 0) << alone.err;
  EXPECT_EQ(alone.file, spelled.file);
  EXPECT_EQ(alone.out, spelled.out);
  EXPECT_EQ(alone.err, spelled.err);
  // Two equal files would prove nothing if the options had no effect, so the result must also
  // differ from a conversion without any.
  EXPECT_NE(alone.file, ConvertWith({}, song, dir + "/song.mid").file);
  const ReadMidi midi = ReadMidiBytes(alone.file);
  ASSERT_EQ(midi.Error, "");
  EXPECT_EQ(midi.Format, 1);
}

// In the last case --no-psg-drums stands before --sequencer, and the spelled list still lacks
// --psg-drums: a part turned off first stays off too.
INSTANTIATE_TEST_SUITE_P(
    Flags, Sequencer,
    ::testing::Values(SequencerCase{"alone", {"--sequencer"}, kEverything},
                      // A tempo given by hand is kept.
                      SequencerCase{"with a tempo",
                                    {"--sequencer", "--tempo", "150"},
                                    {"--tracks-with-notes", "--settled-notes", "--settled-controllers", "--attack-notes", "--fm-audible-notes", "--sounding-pitch", "--song-names", "--bend-range", "12", "--dynamics", "--psg-drums", "--fm-drums", "--sample-drums", "--tempo", "150", "--psg-audible-notes", "--psg-bends", "--loop-markers", "--gm-programs", "--chip-mix"}},
                      SequencerCase{"with another option",
                                    {"--sequencer", "--volume-levels"},
                                    {"--volume-levels", "--tracks-with-notes", "--settled-notes", "--settled-controllers", "--attack-notes", "--fm-audible-notes", "--sounding-pitch", "--song-names", "--bend-range", "12", "--dynamics", "--psg-drums", "--fm-drums", "--sample-drums", "--tempo", "auto",
                                     "--psg-audible-notes", "--psg-bends", "--loop-markers", "--gm-programs", "--chip-mix"}},
                      // Each part it turns on can be turned off after it.
                      SequencerCase{"without programs",
                                    {"--sequencer", "--no-gm-programs"},
                                    {"--tracks-with-notes", "--settled-notes", "--settled-controllers", "--attack-notes", "--fm-audible-notes", "--sounding-pitch", "--song-names", "--bend-range", "12", "--dynamics", "--psg-drums", "--fm-drums", "--sample-drums", "--tempo", "auto",
                                     "--psg-audible-notes", "--psg-bends", "--loop-markers", "--chip-mix"}},
                      SequencerCase{"without PSG drums or settled notes",
                                    {"--no-psg-drums", "--sequencer", "--no-settled-notes"},
                                    {"--tracks-with-notes", "--settled-controllers", "--attack-notes", "--fm-audible-notes", "--sounding-pitch", "--song-names", "--bend-range", "12", "--dynamics", "--fm-drums", "--sample-drums", "--tempo", "auto",
                                     "--psg-audible-notes", "--psg-bends", "--loop-markers", "--gm-programs", "--chip-mix"}}),
    CaseName<::testing::TestParamInfo<SequencerCase>>);

TEST(SequencerOnARealRip, GivesTheTracksTheDrumsAndTheTempo) {
  const std::string rip = std::string(VELMORA_CORPUS_DIR) + "/sonic1_green_hill_zone.vgm";
  if (!FileExists(rip)) GTEST_SKIP() << "no corpus at " << VELMORA_CORPUS_DIR;
  const std::string dir = TempDir("sequencer-rip");
  const Converted r = ConvertWith({"--sequencer"}, rip, dir + "/ghz.mid");
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "");
  EXPECT_NE(r.out.find(" drum samples, "), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("; tempo "), std::string::npos) << r.out;
  const ReadMidi midi = ReadMidiBytes(r.file);
  ASSERT_EQ(midi.Error, "");
  EXPECT_EQ(midi.Format, 1);
  EXPECT_EQ(midi.Division, 960);
  bool drums = false;
  // Only a track's first event is looked at for its name, so every track read must have at least
  // one event.
  for (const ReadTrack& track : midi.Tracks) drums = drums || TrackNameOf(track.Events.front()) == "DAC drums";
  EXPECT_TRUE(drums);
  KeepForReader(dir + "/ghz.mid", "tempo-sequencer-sonic1");
}

// Whether the track strikes a note.
bool PlaysANote(const ReadTrack& track) {
  for (const ReadEvent& event : track.Events) {
    // The mask drops the channel, so 0x90 to 0x9F all match. A note on at velocity 0 ends a note
    // in MIDI and doesn't count; the size is checked before the velocity is read.
    if ((event.Message[0] & 0xF0) == 0x90 && event.Message.size() > 2 && event.Message[2] > 0) return true;
  }
  return false;
}

TEST(TracksWithNotes, OnlyTheChannelsThatPlayHaveTracks) {
  const std::string dir = TempDir("tracks-with-notes");
  const std::string song = dir + "/song.gym";
  WriteFile(song, DrumSong({Kick(), Hat()}, {{0, 12}, {1, 24}, {0, 36}}, 90).Gym());
  const Converted all = ConvertWith({"--split-channels"}, song, dir + "/all.mid");
  const Converted playing = ConvertWith({"--tracks-with-notes"}, song, dir + "/playing.mid");
  ASSERT_EQ(playing.status, 0) << playing.err;
  const ReadMidi every = ReadMidiBytes(all.file), kept = ReadMidiBytes(playing.file);
  ASSERT_EQ(kept.Error, "");
  EXPECT_EQ(kept.Format, 1);
  // The song's track, then the tracks of the split file that strike notes, as they were.
  std::vector<ReadTrack> expected{every.Tracks.front()};
  // Starts at 1 because the first track is already in the list and is kept whether it strikes
  // notes or not.
  for (std::size_t i = 1; i < every.Tracks.size(); ++i) {
    if (PlaysANote(every.Tracks[i])) expected.push_back(every.Tracks[i]);
  }
  // At least one track must have been left out, or the comparison below would also pass for an
  // option that drops nothing.
  ASSERT_LT(expected.size(), every.Tracks.size());
  // Stops the test on a mismatch, since the loop below indexes both lists by the expected size.
  ASSERT_EQ(kept.Tracks.size(), expected.size());
  for (std::size_t i = 0; i < expected.size(); ++i) EXPECT_EQ(kept.Tracks[i].Events, expected[i].Events) << "track " << i;
}

// The notes of a track that start and end at one tick.
std::size_t ZeroLengthNotes(const ReadTrack& track) {
  std::size_t count = 0;
  std::map<int, std::uint64_t> onAt;  // by channel and key
  for (const ReadEvent& event : track.Events) {
    const int kind = event.Message[0] & 0xF0;
    if (kind != 0x80 && kind != 0x90) continue;
    // Keys run from 0 to 127, so each channel gets its own block of 128: channel 9, key 36 gives 9
    // * 128 + 36 = 1188.
    const int key = (event.Message[0] & 0x0F) * 128 + event.Message[1];
    if (kind == 0x90 && event.Message[2] > 0) {
      // A key struck again before it ends takes the new time, and the earlier strike is no longer
      // measured.
      onAt[key] = event.Time;
    } else if (const auto on = onAt.find(key); on != onAt.end()) {
      // Struck at 480 and ended at 480 counts; ended at 481 doesn't.
      if (on->second == event.Time) ++count;
      // Forgotten once ended, so a second note off for the key isn't counted again. A note that is
      // never ended isn't counted at all.
      onAt.erase(on);
    }
  }
  return count;
}

TEST(TracksWithNotes, EveryTrackOfASequencerFileButTheFirstPlaysOnRealRips) {
  const std::vector<std::string> rips = RealRips(VELMORA_CORPUS_DIR);
  if (rips.empty()) GTEST_SKIP() << "no corpus at " << VELMORA_CORPUS_DIR;
  const std::string dir = TempDir("sequencer-tracks");
  for (const std::string& rip : rips) {
    const Converted r = ConvertWith({"--sequencer"}, rip, dir + "/out.mid");
    ASSERT_EQ(r.status, 0) << rip << ": " << r.err;
    const ReadMidi midi = ReadMidiBytes(r.file);
    ASSERT_EQ(midi.Error, "") << rip;
    // Without a second track the loop below would check nothing and the rip would pass unexamined.
    ASSERT_GE(midi.Tracks.size(), 2u) << rip;
    for (std::size_t i = 1; i < midi.Tracks.size(); ++i) {
      EXPECT_TRUE(PlaysANote(midi.Tracks[i])) << rip << ", track " << i;
      // And no note lasts no time.
      EXPECT_EQ(ZeroLengthNotes(midi.Tracks[i]), 0u) << rip << ", track " << i;
    }
  }
}

}  // namespace
