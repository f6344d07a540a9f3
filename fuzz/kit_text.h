// A drum kit and its hits as one text, so that two kits found two ways are
// compared whole: every sample's bytes, rate and key, every hit.
#pragma once

#include <string>

#include "convert/analysis/drum_kit.h"

namespace velmora::fuzz {

std::string KitText(const convert::DrumKit& kit);

}  // namespace velmora::fuzz
