// The pass that recovers drum hits from the DAC samples a game plays: fed
// every DAC write and enable write in log order, and the samples a VGM's
// stream control starts, it finds where each sample starts, tells the
// samples apart, and gives back the song's kit and its hits.
#pragma once

#include <array>
#include <map>
#include <cstdint>
#include <span>
#include <vector>

#include "convert/analysis/chunked_list.h"
#include "convert/analysis/drum_kit.h"
#include "convert/analysis/play_bytes.h"
#include "convert/commands/dac_streams.h"

namespace velmora::convert {
class VoiceSounds;
}

namespace velmora::convert {

class DacSampleFollower {
 public:
  // The bytes a play is known by: enough to tell drum samples apart, and
  // few enough to find a restart early in the frame it happens in.
  static constexpr int kHeadLength = 16;
  // A level near the centre held for this many writes is silence, not part
  // of a sample; one held far from it is a loud sample clipping.
  static constexpr int kHeldWrites = 32;
  static constexpr int kSilenceLevels = 0x20;
  static constexpr std::size_t kKitLimit = 32;
  // The most bytes kept of one kit sample (about 20 seconds at 26 kHz).
  static constexpr std::size_t kKeptBytes = std::size_t{1} << 19;

  // A write to register 0x2B: bit 7 turns the DAC on. Drivers write it as
  // they start each sample, so every write of it ends the sample playing.
  void Enable(std::int64_t, bool on) {
    if (play_.Playing.Active) EndHit();
    play_.RunLength = 0;
    play_.Enabled = on;
  }

  // Follows the run of DAC writes (commands 01 2A xx) that starts at `at`,
  // all in `frame`, up to the last complete command before `end`, passing
  // over the YM2612 writes to registers that `stops` leaves false; returns
  // where the run ends. Writes while the DAC is off are passed over.
  const std::uint8_t* FollowWrites(std::int64_t frame, const std::uint8_t* at, const std::uint8_t* end,
                                   const std::array<bool, 256>& stops);

  // The samples a VGM's stream control played.
  void AddStreamedSamples(const DacStreams& streams);

  // The kit and its hits, each sample with its key; `endFrame` is where the
  // log ends, and ends any sample still playing.
  // Its samples measured on at most `threads` at once (0: one for each usable
  // processor), or taken from `sounds` where they were measured before.
  DrumKit Finish(std::int64_t endFrame, unsigned threads = 0, VoiceSounds* sounds = nullptr);

  // For a log followed in pieces side by side, each by a follower of its own.
  using Head = std::array<std::uint8_t, kHeadLength>;
  // Learns only which samples are first heard, and in what order, finding
  // no hits: where the plays start after pauses does not depend on the kit.
  // It takes the DAC as on until told otherwise, as it nearly always is: a
  // driver may have turned it on once, long before.
  void LearnHeadsOnly() {
    headsOnly_ = true;
    play_.Enabled = true;
  }
  // The heads first heard since the piece started, in order (learning heads only).
  const std::vector<Head>& NewHeads() const { return newHeads_; }
  // Knows these samples before any of its own, in this order, and adds no
  // other until the piece starts: the stretch read before a piece starts
  // inside plays, whose first bytes are no sample's head.
  void KnowHeads(std::span<const Head> heads);
  // Forgets the hits and bytes found so far, keeping the kit's heads and
  // what is playing, and counts frames from now on from 0, `frames` having
  // passed so far.
  void StartPiece(std::int64_t frames);
  // What follows a write on from here: what is playing, and the kit's heads.
  struct PlayState;
  PlayState State() const;
  // Whether `piece` started in the state this follower is in now, at
  // `frames`; then taking it, its hits and kept bytes, and its state.
  bool CanTake(const PlayState& pieceStart, std::int64_t frames) const;
  void TakePiece(DacSampleFollower& piece, std::int64_t frames);

 private:
  // Restarts are looked for in the last kBlock writes: after each write one
  // at a time, and after each block in the loop that takes them a block at a
  // time. Each head is known by its windows at kBlock offsets, so one of them
  // is seen whichever write of the block the head starts at.
  static constexpr int kBlock = 8;
  static constexpr std::size_t kRecentWrites = 64;  // a power of two, at least kHeadLength + 3 * kBlock

  struct Hit {
    bool Active = false;
    std::int64_t StartFrame = 0;
    std::int64_t LastFrame = 0;
    std::int64_t Count = 0;
    int Content = -1;  // -1 until its head is known, or when the kit is full
    int WritesThisFrame = 0;
    int FirstFrameWrites = 0;
    std::vector<int> FrameCounts;  // writes in each whole frame after its first
    // Its first StoreTo bytes, for its levels and the kit.
    PlayBytes Bytes;
    std::int64_t StoreTo = 0;
  };
  // One distinct sample, whatever the rates it was played at.
  struct Content {
    std::array<std::uint8_t, kHeadLength> Head{};
    bool Restarts = false;  // its head is varied enough to be looked for in a play
    // Its head's bytes k to k + 7, for each k below kBlock, as a window holds them.
    std::array<std::uint64_t, kBlock> Windows{};
    std::vector<std::uint8_t> Bytes;  // its longest play
  };
  struct Found {
    DrumHit Hit;
    int Content = -1;  // -1: the kit was full, so it goes to the sample closest in sound
    bool RateKnown = false;
    SampleSound Sound;  // measured cheaply, from the play itself
    std::uint8_t Low = 255, High = 0;  // of the play
  };
  // Whether a hit found is too short or too plain to be heard as a drum;
  // `sharedWrites`, by frame, the writes of the hits that begin and end in it.
  bool IsClick(const Found& found, const std::map<std::int64_t, double>& sharedWrites) const;
  // Where a frame's writes begin in the hit, to find the frame of a write.
  struct FrameStart {
    std::int64_t Frame = 0;
    std::int64_t Count = 0;
  };
  // A head found in a window, waiting for its other bytes to be played.
  struct Candidate {
    int Content = -1;
    std::int64_t Start = 0;
  };

  static bool Silent(std::uint8_t level) { return level >= 0x80 - kSilenceLevels && level <= 0x80 + kSilenceLevels; }
  static std::size_t FilterSlot(std::uint64_t window) {
    return static_cast<std::size_t>((window * 0x9E3779B97F4A7C15ull) >> 48);
  }
  bool InFilter(std::uint64_t window) const {
    const std::size_t slot = FilterSlot(window);
    return (filter_[slot / 64] >> (slot % 64) & 1) != 0;
  }
  // The level last written and for how many writes it has held; where the
  // run began, as the hit's count.
  struct HeldRun {
    std::uint8_t Level = 0;
    int Length = 0;
    std::int64_t Start = 0;
  };
  // The run after a block of writes, the hit's count `count` after it.
  static HeldRun RunAfter(std::uint64_t block, const HeldRun& run, std::int64_t count);
  // Whether the run, going on into the block, becomes a silence held long
  // enough to end the play somewhere in it.
  static bool HoldsLongRun(std::uint64_t block, const HeldRun& run);
  // Whether the window after any write of the block may hold a part of a
  // head, `window` being the last kBlock writes before it.
  bool AnyWindowInFilter(std::uint64_t window, std::uint64_t block) const {
    bool any = InFilter(block);
    for (int i = 1; i < kBlock; ++i) any |= InFilter(window >> (8 * i) | block << (8 * (kBlock - i)));
    return any;
  }
  // The levels of kBlock writes back to back from `at`, `misses` left 0 if they are.
  static std::uint64_t BackToBackLevels(const std::uint8_t* at, std::uint64_t& misses);
  // Past the blocks of kBlock writes back to back from `at` whose first and last level differ.
  static const std::uint8_t* SkimPlay(const std::uint8_t* at, const std::uint8_t* end);
  // The next kBlock DAC writes, when they come as a block the loop can take
  // whole: their levels, the earliest lowest, and where they end; else nullptr.
  static const std::uint8_t* TakeBlock(const std::uint8_t* at, const std::uint8_t* end,
                                       const std::array<bool, 256>& stops, std::uint64_t& block);

  // Keeps a block of writes among the hit's bytes.
  void StoreBytes(std::uint64_t block);
  // Stores a block of writes among the recent ones, from the hit's write number `count`.
  void StoreRecent(std::int64_t count, std::uint64_t block);
  // One write, with everything it can start or end.
  void Step(std::int64_t frame, std::uint8_t level);
  // The window may hold a part of a head heard before: it becomes the candidate.
  void LookForHeads(std::uint64_t window);
  // The candidate's head has been played in full: a new play of it, or nothing.
  void ConfirmCandidate();
  // Moves the hit to `frame`, ending it after a frame without writes.
  void EnterFrame(std::int64_t frame);
  void StartHit(std::int64_t frame);
  // The hit has its first kHeadLength writes: which sample it is, and what to keep of it.
  void HeadComplete();
  void EndHit();
  // The held level reached kHeldWrites: the hit ended where the run began.
  void EndBeforeHeldRun();
  // A new play of `content` started at the hit's write number `start`.
  void Restart(int content, std::int64_t start);
  // The frame of the hit's write number `count` (from 0).
  std::int64_t FrameOfWrite(std::int64_t count) const;
  // The content with this head, added when new and the kit has room; -1 when it has none.
  int ContentOf(const std::uint8_t* head);
  void Keep(int content, std::span<const std::uint8_t> bytes);
  // Plays of kit samples take the levels of their sample; the quiet ones go.
  void LevelHitsBySample();
  // The lowest and highest level of the hit that just ended.
  void LevelsOfHit(std::uint8_t& low, std::uint8_t& high) const;

  // Everything the follower's next finds depend on, besides the kit: what
  // the piece scan saves where a piece starts and compares at the join.
  struct Play {
    bool Enabled = false;
    std::uint8_t RunLevel = 0;
    int RunLength = 0;
    std::int64_t RunStart = 0;  // the hit's count when the held run began
    std::int64_t LastWriteFrame = -2;
    Hit Playing;
    std::array<std::uint8_t, kRecentWrites> Recent{};  // the hit's last writes, by count modulo their number
    Candidate Waiting;
    std::uint64_t Window = 0;  // the last kBlock writes, the earliest lowest
    std::array<FrameStart, kHeadLength + 1> FrameStarts{};
    std::size_t FrameStartAt = 0;
  };

  void ShiftFrames(std::int64_t by);
  // Whether `a` and `b`, at frame `now`, follow the writes to come alike.
  static bool SamePlay(const PlayState& a, const PlayState& b, std::int64_t now);

  bool headsOnly_ = false;
  bool kitClosed_ = false;
  std::vector<Head> newHeads_;
  Play play_;
  // A bit for every slot some head's window falls in: most windows need no more than one look.
  std::array<std::uint64_t, 1024> filter_{};
  std::vector<Content> contents_;
  ChunkedList<Found> found_;

 public:
  struct PlayState {
    Play Now;
    std::vector<Head> Heads;  // of the kit's samples, in order
  };
};

}  // namespace velmora::convert
