// The pass that recovers drum hits from the DAC samples a game plays: fed
// every DAC write and enable write in log order, and the samples a VGM's
// stream control starts, it finds where each sample starts, tells the
// samples apart, and gives back the song's kit and its hits.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <vector>

#include "convert/analysis/drum_kit.h"
#include "convert/dac_streams.h"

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
  void Enable(std::int64_t frame, bool on);

  // A write to register 0x2A in `frame`; ignored while the DAC is off.
  void Write(std::int64_t frame, std::uint8_t level) {
    if (!enabled_) return;
    if (level == runLevel_ && runLength_ >= kHeldWrites && Silent(level)) return;  // still silent
    Follow(frame, level);
  }

  // The samples a VGM's stream control played.
  void AddStreamedSamples(const DacStreams& streams);

  // The kit and its hits, each sample with its key; `endFrame` is where the
  // log ends, and ends any sample still playing.
  DrumKit Finish(std::int64_t endFrame);

 private:
  struct Hit {
    bool Active = false;
    std::int64_t StartFrame = 0;
    std::int64_t LastFrame = 0;
    std::int64_t Count = 0;
    std::array<std::uint8_t, kHeadLength> Head{};
    int HeadLength = 0;
    int Content = -1;  // -1 until its head is known, or when the kit is full
    std::uint8_t Low = 255, High = 0;
    std::int64_t Crossings = 0;
    int Side = 0;  // which side of the centre the level was last clearly on
    int WritesThisFrame = 0;
    int FirstFrameWrites = 0;
    std::vector<int> FrameCounts;  // writes in each whole frame after its first
    std::vector<std::uint8_t> Bytes;
  };
  // One distinct sample, whatever the rates it was played at.
  struct Content {
    std::array<std::uint8_t, kHeadLength> Head{};
    std::uint64_t Hash = 0;
    std::vector<std::uint8_t> Bytes;  // its longest play
  };
  struct Found {
    DrumHit Hit;
    int Content = -1;  // -1: the kit was full, so it goes to the sample closest in sound
    bool RateKnown = false;
    SampleSound Sound;  // measured cheaply, from the play itself
  };

  void Follow(std::int64_t frame, std::uint8_t level);
  // Adds the write to the hit playing and to the window, and starts a new
  // hit where the window holds the head of a sample heard before.
  void Append(std::int64_t frame, std::uint8_t level);
  // Adds the write to the hit playing only.
  void Absorb(std::int64_t frame, std::uint8_t level);
  void StartHit(std::int64_t frame);
  void EndHit();
  // The content whose head the window holds, or -1.
  int RestartAt() const;
  void Restart(int content);
  static bool Silent(std::uint8_t level) { return level >= 0x80 - kSilenceLevels && level <= 0x80 + kSilenceLevels; }
  // Keeps the play's bytes when they are the longest of its content.
  void Keep(int content, std::span<const std::uint8_t> bytes);
  // The content with this head, added when new and the kit has room; -1 when it has none.
  int ContentOf(const std::uint8_t* head);

  bool enabled_ = false;
  std::uint8_t runLevel_ = 0;
  int runLength_ = 0;
  std::int64_t lastWriteFrame_ = -2;
  std::int64_t frameBeforeRun_ = 0;  // the hit's last frame before the held run began
  Hit hit_;
  // The last kHeadLength writes, their frames and their rolling hash.
  std::array<std::uint8_t, kHeadLength> window_{};
  std::array<std::int64_t, kHeadLength> windowFrames_{};
  int windowAt_ = 0;
  std::uint64_t windowHash_ = 0;
  std::int64_t leavingFrame_ = 0;  // the frame of the write that last left the window
  // Contents by head hash, open addressing: the index plus one, 0 when empty.
  std::array<std::uint8_t, 128> contentSlots_{};
  std::vector<Content> contents_;
  std::vector<Found> found_;
};

}  // namespace velmora::convert
