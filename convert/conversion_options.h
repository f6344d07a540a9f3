// The options and paths of a conversion request, shared by the front ends
// and read by the register handlers.
#pragma once

#include <string>

namespace basVelmora {

struct ConversionOptionsState {
  bool StereoSound = false;
  bool PatchChanges = false;
  bool VolumeLevels = false;
  bool PitchBend = false;
  bool OldPitchBend = false;  // only ever true together with PitchBend
  bool DACSupport = false;
};

extern ConversionOptionsState ConversionOptions;
extern std::string GymPath;
extern std::string MidPath;

// The options as the main window starts: stereo sound, patch changes, pitch
// bend and DAC support on; volume levels and old pitch bend off.
ConversionOptionsState DefaultConversionOptions();

// Removes U+0020 blanks (and nothing else) from both ends.
std::string TrimBlanks(const std::string& text);

}  // namespace basVelmora
