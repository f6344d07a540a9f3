// A log scanned in pieces side by side gives the bytes, counts and state of
// one scan from start to end, whether the pieces' guessed states hold or not.
#include <gtest/gtest.h>
#include <sched.h>

#include <algorithm>
#include <array>
#include <mutex>
#include <random>

#include "convert/analysis/dac_sample_follower.h"
#include "convert/analysis/drum_keys.h"
#include "convert/formats/load_input.h"
#include "convert/scan/scan_in_pieces.h"
#include "threads/side_by_side.h"
#include "tests/drum_song.h"
#include "tests/test_support.h"

namespace {

using namespace velmora::test;
using velmora::convert::Conversion;
using velmora::convert::DacSampleFollower;
using velmora::convert::DrumKit;
using velmora::convert::FinishedTrack;
using velmora::convert::PieceScan;
using velmora::convert::PitchFollow;
using velmora::convert::PsgNotes;
using velmora::convert::ScanGymLogInPieces;
using velmora::convert::ScanReport;
using velmora::convert::ScanSplit;
using velmora::convert::StereoSound;

struct Finished {
  ScanReport Report;
  std::int64_t Frames = 0;
  velmora::convert::ScanState State;
  Bytes Track;
  velmora::midi::Fault Fault;
  // With dynamics, how long each PSG tone channel sounded at each level.
  std::array<std::array<std::int64_t, 16>, 3> Levels{};
};

Finished Finish(Conversion& conversion, const ScanReport& report) {
  Finished done{report, conversion.Frames(), conversion.State(), {}, {}};
  FinishedTrack finished = conversion.Finish();
  done.Track.assign(finished.Track.Bytes().begin(), finished.Track.Bytes().end());
  done.Fault = finished.Fault;
  done.Levels = conversion.PsgLevelFrames().Frames;
  return done;
}

Finished WholeScan(const Bytes& log, const Options& options) {
  Conversion conversion(options);
  const ScanReport report = conversion.ScanGymLog(log);
  return Finish(conversion, report);
}

Finished PiecewiseScan(const Bytes& log, const Options& options, const ScanSplit& split, PieceScan* scan = nullptr) {
  Conversion conversion(options);
  const PieceScan pieces = ScanGymLogInPieces(conversion, log, split);
  if (scan != nullptr) *scan = pieces;
  return Finish(conversion, pieces.Report);
}

// Compares what can be seen of two scans; the state only where events read it.
void ExpectSameScan(const Finished& whole, const Finished& pieces, const std::string& what) {
  EXPECT_EQ(whole.Track, pieces.Track) << what;
  EXPECT_TRUE(whole.Fault == pieces.Fault) << what;
  EXPECT_EQ(whole.Frames, pieces.Frames) << what;
  EXPECT_EQ(whole.Report.SkippedBytes, pieces.Report.SkippedBytes) << what;
  EXPECT_EQ(whole.Report.IgnoredTrailingBytes, pieces.Report.IgnoredTrailingBytes) << what;
  EXPECT_TRUE(SameFuture(whole.State, pieces.State)) << what;
  EXPECT_EQ(whole.Levels, pieces.Levels) << what << ": the PSG's levels";
}

std::vector<Options> OptionSets() {
  Options restrike;
  restrike.Pitch = PitchFollow::Restrike;
  restrike.VolumeLevels = true;
  Options audible;
  audible.Psg = PsgNotes::Audible;
  audible.PatchChanges = false;
  Options panAlone;
  panAlone.Stereo = StereoSound::Pan;
  panAlone.Pitch = PitchFollow::Off;
  Options dynamics;
  dynamics.Dynamics = true;
  dynamics.Psg = PsgNotes::Audible;
  Options dynamicsAsWritten;
  dynamicsAsWritten.Dynamics = true;
  return {Options{}, restrike, audible, panAlone, dynamics, dynamicsAsWritten};
}

// Small pieces, so that even a short log is cut into several.
ScanSplit SmallPieces(unsigned threads, std::size_t leadIn) {
  ScanSplit split;
  split.Threads = threads;
  split.SmallestPiece = 512;
  split.LeadIn = leadIn;
  return split;
}

// Each piece's scan cut into calls of this many bytes (0: not cut), as a
// large log's is, wherever the cuts fall among the commands.
constexpr std::size_t kCallSteps[] = {0, 10, 333, 4099};
ScanSplit CutIntoCalls(ScanSplit split, std::size_t step) {
  if (step != 0) {
    split.ScannedStep = step;
    split.Scanned = [](std::span<const std::uint8_t>) {};
  }
  return split;
}

TEST(ScanInPieces, RealRipsGiveTheSameTrackAsOneScan) {
  const std::vector<std::string> rips = RealRips(VELMORA_CORPUS_DIR);
  if (rips.empty()) GTEST_SKIP() << "no corpus at " << VELMORA_CORPUS_DIR;
  std::size_t pieces = 0, rescanned = 0;
  for (const std::string& rip : rips) {
    const velmora::convert::LoadedLog loaded = velmora::convert::LoadInput(rip);
    ASSERT_FALSE(loaded.Failure) << rip;
    const Bytes log(loaded.Commands.begin(), loaded.Commands.end());
    for (const Options& options : OptionSets()) {
      const Finished whole = WholeScan(log, options);
      for (const unsigned threads : {3u, 8u}) {
        ScanSplit split = SmallPieces(threads, 64 << 10);
        split.SmallestPiece = std::max<std::size_t>(log.size() / 16, 512);
        PieceScan scan;
        ExpectSameScan(whole, PiecewiseScan(log, options, split, &scan), rip + " in " + std::to_string(threads));
        pieces += scan.Pieces - 1;
        rescanned += scan.Rescanned;
      }
    }
  }
  // The guesses are what makes the pieces worth scanning side by side: on
  // real traffic nearly every one must hold.
  EXPECT_GT(pieces, 100u);
  EXPECT_LE(rescanned * 20, pieces) << rescanned << " of " << pieces << " pieces scanned again";
}

TEST(ScanInPieces, RandomBytesGiveTheSameTrackAsOneScan) {
  // Pieces that start inside commands, stray bytes, tone latches across a
  // cut, and guesses that fail: the joined track is still the one scan's.
  std::mt19937 random(7);
  for (int round = 0; round < 40; ++round) {
    Bytes log(2000 + random() % 6000);
    const bool commandsOnly = round % 2 == 0;
    for (auto& byte : log) {
      byte = static_cast<std::uint8_t>(random());
      if (commandsOnly && random() % 3 != 0) byte &= 0x03;
    }
    const Options options = OptionSets()[static_cast<std::size_t>(round) % OptionSets().size()];
    const Finished whole = WholeScan(log, options);
    for (const std::size_t leadIn : {std::size_t{0}, std::size_t{64}, std::size_t{4096}}) {
      ExpectSameScan(whole, PiecewiseScan(log, options, SmallPieces(2 + round % 7, leadIn)),
                     "round " + std::to_string(round) + ", lead-in " + std::to_string(leadIn));
    }
  }
}

// A song whose set-up comes once, before any piece: the DAC enabled, the
// channels panned, the noise following tone channel 2, a drum struck by a
// stereo write. Then bars of notes, long enough to be cut into pieces.
Bytes SongSetOnce(int bars) {
  Log log;
  log.Fm(0, 0x2B, 0x80);
  for (int channel = 0; channel < 3; ++channel) {
    log.Fm(0, 0xB4 + channel, 0x80).Fm(1, 0xB4 + channel, 0x40).Fm(0, 0xB0 + channel, 4);
  }
  log.Fm(1, 0xB6, 0xC0);  // while the DAC plays: the drum
  log.Psg(0xE7).Psg(0xC5).Psg(0x06).Psg(0xF2);  // noise at tone channel 2's pitch, and heard
  log.Psg(0xE4).Psg(0x83).Psg(0x0A).Psg(0x91);  // a noise of its own again; tone channel 0 held
  log.Frame();
  for (int bar = 0; bar < bars; ++bar) {
    for (int step = 0; step < 8; ++step) {
      const int channel = step % 3;
      log.Fm(0, 0xA4 + channel, 0x22).Fm(0, 0xA0 + channel, 0x40 + 8 * step);
      log.Fm(0, 0x28, 0xF0 | channel);
      for (int sample = 0; sample < 40; ++sample) log.Fm(0, 0x2A, (sample * 37 + bar) & 0xFF);
      log.Frame(2);
      log.Fm(0, 0x28, channel).Frame();
    }
  }
  return log.Take();
}

TEST(ScanInPieces, StateSetOnceBeforeThePiecesIsGuessedRight) {
  const Bytes log = SongSetOnce(300);
  for (const Options& options : OptionSets()) {
    const Finished whole = WholeScan(log, options);
    PieceScan scan;
    ExpectSameScan(whole, PiecewiseScan(log, options, SmallPieces(6, 2048), &scan), "six pieces");
    EXPECT_EQ(scan.Pieces, 6u);
    EXPECT_EQ(scan.Rescanned, 0u);
  }
}

TEST(ScanInPieces, ANoteEndedQuieterLongBeforeAPieceIsStruckAtFullExpression) {
  // An FM and a PSG note each fade and end at the start; long after, in a
  // later piece, each channel strikes again and its expression goes back to
  // full. The pieces' lead-ins never see the fades.
  Log log;
  // FM channel 5 and PSG tone channel 1, which the song leaves alone.
  log.Fm(1, 0xB1, 0x07).Fm(1, 0x4D, 0x00).Fm(1, 0xA5, 0x22).Fm(1, 0xA1, 0x69).Fm(0, 0x28, 0xF5).Frame();
  log.Fm(1, 0x4D, 0x20).Frame().Fm(0, 0x28, 0x05).Frame();
  log.Psg(0xB0).Psg(0xA5).Psg(0x06).Frame().Psg(0xB8).Frame().Psg(0xA0).Psg(0x00).Frame();
  const Bytes quiet = log.Take();
  const Bytes song = SongSetOnce(300);
  Log later;
  later.Fm(0, 0x28, 0xF5).Psg(0xA5).Psg(0x06).Frame(3).Fm(0, 0x28, 0x05).Frame();
  Bytes bytes = quiet;
  bytes.insert(bytes.end(), song.begin(), song.end());
  const Bytes strikes = later.Take();
  bytes.insert(bytes.end(), strikes.begin(), strikes.end());
  for (const bool audible : {false, true}) {
    Options options;
    options.Dynamics = true;
    if (audible) options.Psg = PsgNotes::Audible;
    const Finished whole = WholeScan(bytes, options);
    PieceScan scan;
    ExpectSameScan(whole, PiecewiseScan(bytes, options, SmallPieces(6, 2048), &scan),
                   audible ? "audible notes" : "notes");
    EXPECT_EQ(scan.Rescanned, 0u) << (audible ? "audible notes" : "notes");
  }
}

TEST(ScanInPieces, APieceWithoutEventsCarriesItsFramesToTheNext) {
  Log log;
  log.Fm(0, 0xA4, 0x22).Fm(0, 0xA0, 0x69).Fm(0, 0x28, 0xF0).Frame();
  log.Frame(20000);  // a pause longer than a piece
  log.Fm(0, 0x28, 0x00).Frame(3);
  const Bytes bytes = log.Take();
  const Finished whole = WholeScan(bytes, {});
  for (const unsigned threads : {2u, 5u}) {
    ExpectSameScan(whole, PiecewiseScan(bytes, {}, SmallPieces(threads, 256)), std::to_string(threads) + " pieces");
  }
}

TEST(ScanInPieces, EveryStretchIsToldOnceScannedAndTheTrackStaysTheSame) {
  // Scanned a few bytes at a time, with cuts inside commands.
  const Bytes log = SongSetOnce(60);
  const Finished whole = WholeScan(log, {});
  for (const std::size_t step : {std::size_t{10}, std::size_t{333}}) {
    std::mutex told;
    std::vector<bool> covered(log.size());
    ScanSplit split = SmallPieces(4, 1024);
    split.ScannedStep = step;
    split.Scanned = [&](std::span<const std::uint8_t> stretch) {
      const std::lock_guard lock(told);
      ASSERT_GE(stretch.data(), log.data());
      ASSERT_LE(stretch.data() + stretch.size(), log.data() + log.size());
      for (std::size_t i = 0; i < stretch.size(); ++i) covered[static_cast<std::size_t>(stretch.data() - log.data()) + i] = true;
    };
    ExpectSameScan(whole, PiecewiseScan(log, {}, split), "steps of " + std::to_string(step));
    EXPECT_EQ(std::count(covered.begin(), covered.end(), false), 0) << "steps of " << step;
  }
}

TEST(ScanInPieces, ThePiecesFollowTheProcessorsTheProgramMayUse) {
  cpu_set_t saved;
  ASSERT_EQ(::sched_getaffinity(0, sizeof saved, &saved), 0);
  const unsigned before = velmora::threads::UsableProcessors();
  EXPECT_LE(before, static_cast<unsigned>(CPU_COUNT(&saved)));
  int first = 0;
  while (!CPU_ISSET(first, &saved)) ++first;
  cpu_set_t one;
  CPU_ZERO(&one);
  CPU_SET(first, &one);
  ASSERT_EQ(::sched_setaffinity(0, sizeof one, &one), 0);
  const unsigned usable = velmora::threads::UsableProcessors();
  // A log of 16 MiB, long enough to be cut into pieces on more processors.
  Bytes log;
  const Bytes song = SongSetOnce(2);
  while (log.size() < (std::size_t{16} << 20)) log.insert(log.end(), song.begin(), song.end());
  PieceScan scan;
  const Finished pieces = PiecewiseScan(log, {}, ScanSplit{}, &scan);
  ASSERT_EQ(::sched_setaffinity(0, sizeof saved, &saved), 0);
  EXPECT_EQ(usable, 1u);
  EXPECT_EQ(scan.Pieces, 1u);
  EXPECT_EQ(velmora::threads::UsableProcessors(), before);
  ExpectSameScan(WholeScan(log, {}), pieces, "one processor");
}

TEST(ScanInPieces, ASmallLogIsScannedInOnePiece) {
  const Bytes log = SongSetOnce(2);
  ScanSplit split;
  split.Threads = 8;
  PieceScan scan;
  ExpectSameScan(WholeScan(log, {}), PiecewiseScan(log, {}, split, &scan), "default split");
  EXPECT_EQ(scan.Pieces, 1u);
}

// The kit and hits the sample follower finds, scanned whole or in pieces.
struct FollowedDrums {
  Finished Scan;
  DrumKit Kit;
  Bytes Merged;  // the track with the hits
  std::size_t Marks = 0;
};

FollowedDrums FollowDrums(const Bytes& log, const ScanSplit* split, PieceScan* scan = nullptr) {
  DacSampleFollower follower;
  Conversion conversion(SampleDrums());
  conversion.FollowDacSamples(follower);
  ScanReport report;
  if (split == nullptr) {
    report = conversion.ScanGymLog(log);
  } else {
    const PieceScan pieces = ScanGymLogInPieces(conversion, log, *split);
    if (scan != nullptr) *scan = pieces;
    report = pieces.Report;
  }
  const std::int64_t frames = conversion.Frames();
  const std::vector<velmora::midi::TrackMark> marks(conversion.PieceMarks().begin(), conversion.PieceMarks().end());
  FollowedDrums followed{Finish(conversion, report), follower.Finish(frames), {}, marks.size()};
  // The hits merged into the track, a stretch between pieces at a time.
  const velmora::midi::MergedTrack merged =
      velmora::midi::MergeTimedEvents(followed.Scan.Track, velmora::convert::DrumHitEvents(followed.Kit), marks);
  EXPECT_FALSE(merged.Fault);
  followed.Merged.assign(merged.Bytes.begin(), merged.Bytes.end());
  return followed;
}

void ExpectSameKit(const DrumKit& whole, const DrumKit& pieces, const std::string& what) {
  ASSERT_EQ(whole.Samples.size(), pieces.Samples.size()) << what;
  for (std::size_t i = 0; i < whole.Samples.size(); ++i) {
    EXPECT_EQ(whole.Samples[i].Bytes, pieces.Samples[i].Bytes) << what << ", sample " << i;
    EXPECT_EQ(whole.Samples[i].RateHz, pieces.Samples[i].RateHz) << what << ", sample " << i;
    EXPECT_EQ(whole.Samples[i].Key, pieces.Samples[i].Key) << what << ", sample " << i;
    EXPECT_EQ(whole.Samples[i].Hits, pieces.Samples[i].Hits) << what << ", sample " << i;
  }
  ASSERT_EQ(whole.Hits.size(), pieces.Hits.size()) << what;
  for (std::size_t i = 0; i < whole.Hits.size(); ++i) {
    EXPECT_EQ(whole.Hits[i].Frame, pieces.Hits[i].Frame) << what << ", hit " << i;
    EXPECT_EQ(whole.Hits[i].EndFrame, pieces.Hits[i].EndFrame) << what << ", hit " << i;
    EXPECT_EQ(whole.Hits[i].Sample, pieces.Hits[i].Sample) << what << ", hit " << i;
    EXPECT_EQ(whole.Hits[i].Peak, pieces.Hits[i].Peak) << what << ", hit " << i;
  }
}

TEST(ScanInPieces, RealRipsGiveTheSameDrumsAsOneScan) {
  const std::vector<std::string> rips = RealRips(VELMORA_CORPUS_DIR);
  if (rips.empty()) GTEST_SKIP() << "no corpus at " << VELMORA_CORPUS_DIR;
  std::size_t pieces = 0, rescanned = 0, hits = 0, marks = 0;
  for (const std::string& rip : rips) {
    const velmora::convert::LoadedLog loaded = velmora::convert::LoadInput(rip);
    ASSERT_FALSE(loaded.Failure) << rip;
    const Bytes log(loaded.Commands.begin(), loaded.Commands.end());
    const FollowedDrums whole = FollowDrums(log, nullptr);
    hits += whole.Kit.Hits.size();
    for (const unsigned threads : {3u, 8u}) {
      for (const std::size_t step : kCallSteps) {
        ScanSplit split = CutIntoCalls(SmallPieces(threads, 64 << 10), step);
        split.SmallestPiece = std::max<std::size_t>(log.size() / 16, 512);
        PieceScan scan;
        const FollowedDrums inPieces = FollowDrums(log, &split, &scan);
        const std::string what = rip + " in " + std::to_string(threads) + ", calls of " + std::to_string(step);
        ExpectSameScan(whole.Scan, inPieces.Scan, what);
        ExpectSameKit(whole.Kit, inPieces.Kit, what);
        EXPECT_EQ(whole.Merged, inPieces.Merged) << what;
        marks += inPieces.Marks;
        pieces += scan.Pieces - 1;
        rescanned += scan.Rescanned;
      }
    }
  }
  EXPECT_GT(hits, 2000u);
  EXPECT_GT(marks, pieces / 2);
  EXPECT_LE(rescanned * 10, pieces) << rescanned << " of " << pieces << " pieces scanned again";
}

TEST(ScanInPieces, MadeUpDrumsAndNoiseGiveTheSameDrumsAsOneScan) {
  // A kit heard first in a later piece, plays cut off by others and pieces
  // cut inside plays; then DAC noise that fills the kit.
  const std::vector<DrumSample> kit{Kick(), Snare(), Hat(), Tom(130), Tom(170)};
  std::vector<Play> plays;
  for (int i = 0; i < 120; ++i) plays.push_back({i < 40 ? i % 2 : i % 5, 10 + 9 * i, i % 7 == 3 ? 40 : 0});
  Bytes noisy = DrumSong(kit, plays, 1200).Gym();
  std::mt19937 random(3);
  Log noise;
  for (int frame = 0; frame < 400; ++frame) {
    if (frame % 9 == 0) noise.Fm(0, 0x2B, 0x80);
    for (int i = 0; i < 90; ++i) noise.Fm(0, 0x2A, static_cast<int>(random() & 0xFF));
    noise.Frame(frame % 5 == 0 ? 2 : 1);
  }
  noisy.insert(noisy.end(), noise.bytes().begin(), noise.bytes().end());
  const FollowedDrums whole = FollowDrums(noisy, nullptr);
  EXPECT_GE(whole.Kit.Hits.size(), 120u);
  for (const unsigned threads : {2u, 5u, 9u}) {
    for (const std::size_t leadIn : {std::size_t{0}, std::size_t{1} << 14}) {
      for (const std::size_t step : kCallSteps) {
        ScanSplit split = CutIntoCalls(SmallPieces(threads, leadIn), step);
        split.SmallestPiece = 4096;
        PieceScan scan;
        const FollowedDrums inPieces = FollowDrums(noisy, &split, &scan);
        const std::string what = std::to_string(threads) + " pieces, lead-in " + std::to_string(leadIn) +
                                 ", calls of " + std::to_string(step);
        ExpectSameScan(whole.Scan, inPieces.Scan, what);
        ExpectSameKit(whole.Kit, inPieces.Kit, what);
        EXPECT_EQ(whole.Merged, inPieces.Merged) << what;
        if (leadIn > 0) {
          EXPECT_LE(scan.Rescanned, 1u) << what;
        }
      }
    }
  }
}

}  // namespace
