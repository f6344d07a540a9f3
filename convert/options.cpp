/*
 * Translates between the six basic flags and the fuller Options, whose enums cannot hold a
 * contradictory pair. Going from flags to Options and back can therefore clear a flag that had no
 * effect.
 */
#include "convert/options.h"

namespace velmora::convert {

BasicOptions BasicOptions::Defaults() { return Options{}.ToBasic(); }

Options Options::FromBasic(const BasicOptions& basic) {
  Options options;
  // DACSupport without StereoSound gives Off, and ToBasic then reports both as false.
  options.Stereo = !basic.StereoSound ? StereoSound::Off
                   : basic.DACSupport ? StereoSound::PanAndDrums
                                         : StereoSound::Pan;
  options.PatchChanges = basic.PatchChanges;
  options.VolumeLevels = basic.VolumeLevels;
  options.Pitch = !basic.PitchBend     ? PitchFollow::Off
                  : basic.OldPitchBend ? PitchFollow::Restrike
                                          : PitchFollow::Bend;
  // Settings outside the basic six keep their Options defaults.
  return options;
}

BasicOptions Options::ToBasic() const {
  BasicOptions basic;
  basic.StereoSound = Stereo != StereoSound::Off;
  basic.DACSupport = Stereo == StereoSound::PanAndDrums;
  basic.PatchChanges = PatchChanges;
  basic.VolumeLevels = VolumeLevels;
  basic.PitchBend = Pitch != PitchFollow::Off;
  basic.OldPitchBend = Pitch == PitchFollow::Restrike;
  return basic;
}

}  // namespace velmora::convert
