/*
 * Maps the six switches to the option fields they decide and back, folding pairs of switches into
 * one enum so that combinations without effect disappear.
 */
#include "convert/options.h"

namespace velmora::convert {

// Derived from the member defaults of Options, so changing one there moves the initial lamps too.
Switches Switches::Defaults() { return Options{}.ToSwitches(); }

Options Options::FromSwitches(const Switches& switches) {
  Options options;
  // Stereo off wins over DAC support: converting that pair back with ToSwitches gives both off.
  options.Stereo = !switches.StereoSound ? StereoSound::Off
                   : switches.DACSupport ? StereoSound::PanAndDrums
                                         : StereoSound::Pan;
  options.PatchChanges = switches.PatchChanges;
  options.VolumeLevels = switches.VolumeLevels;
  options.Pitch = !switches.PitchBend     ? PitchFollow::Off
                  : switches.OldPitchBend ? PitchFollow::Restrike
                                          : PitchFollow::Bend;
  return options;
}

Switches Options::ToSwitches() const {
  Switches switches;
  switches.StereoSound = Stereo != StereoSound::Off;
  switches.DACSupport = Stereo == StereoSound::PanAndDrums;
  switches.PatchChanges = PatchChanges;
  switches.VolumeLevels = VolumeLevels;
  switches.PitchBend = Pitch != PitchFollow::Off;
  switches.OldPitchBend = Pitch == PitchFollow::Restrike;
  return switches;
}

}  // namespace velmora::convert
