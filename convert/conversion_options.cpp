/*
 * Defines the options and paths shared across the program, which start all false and empty until
 * assigned; DefaultConversionOptions returns a fresh value and leaves them alone.
 */
#include "convert/conversion_options.h"

namespace basVelmora {

ConversionOptionsState ConversionOptions;
std::string GymPath;
std::string MidPath;

ConversionOptionsState DefaultConversionOptions() {
  ConversionOptionsState options;
  options.StereoSound = true;
  options.PatchChanges = true;
  options.VolumeLevels = false;
  options.PitchBend = true;
  options.OldPitchBend = false;
  options.DACSupport = true;
  return options;
}

std::string TrimBlanks(const std::string& text) {
  const auto first = text.find_first_not_of(' ');
  // Blank or empty text returns here, since substr would throw on npos.
  if (first == std::string::npos) return {};
  const auto last = text.find_last_not_of(' ');
  return text.substr(first, last - first + 1);
}

}  // namespace basVelmora
