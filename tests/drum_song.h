// Logs that play made-up drum samples on the DAC at known frames, among FM
// and PSG traffic, written both as a GYM log and as the equivalent VGM.
#pragma once

#include <cstdint>
#include <vector>

#include "tests/test_support.h"

namespace velmora::test {

struct DrumSample {
  Bytes Levels;          // 8-bit unsigned, as the DAC is written
  int WritesPerFrame = 0;
};

// A decaying low sine: a bass drum.
DrumSample Kick();
// A kick as drivers sample it: a sine falling from 165 to 55 Hz, dying
// away in about 40 ms, 900 samples at 375 writes a frame.
DrumSample FallingKick();
// A decaying burst of mid noise: a snare.
DrumSample Snare();
// A very short burst of bright noise: a closed hat.
DrumSample Hat();
// A decaying 200 Hz sine, played at `writesPerFrame`: a tom.
DrumSample Tom(int writesPerFrame);
// Seconds of a voice-like sound that never holds still.
DrumSample VoiceClip();

struct Play {
  int Sample = 0;      // into the song's samples
  int Frame = 0;       // the frame its first write is in
  int AfterWrites = 0;  // the writes of the play before it in that frame, when it cuts one off
};

class DrumSong {
 public:
  DrumSong(std::vector<DrumSample> samples, std::vector<Play> plays, int frames)
      : samples_(std::move(samples)), plays_(std::move(plays)), frames_(frames) {}

  // Writes 0x2B on as each play starts and off as each ends by itself,
  // rather than once before the first.
  DrumSong& ToggleDac() {
    toggle_ = true;
    return *this;
  }

  Bytes Gym() const;
  // The same writes as a VGM: the samples in a data block, played by 0x8n.
  Bytes Vgm() const;

 private:
  // Calls fm(port, reg, data), psg(byte), dac(sample, index) and frame() in log order.
  template <typename Fm, typename Psg, typename Dac, typename FrameEnd>
  void Walk(Fm fm, Psg psg, Dac dac, FrameEnd frame) const;

  std::vector<DrumSample> samples_;
  std::vector<Play> plays_;
  int frames_ = 0;
  bool toggle_ = false;
};

}  // namespace velmora::test
