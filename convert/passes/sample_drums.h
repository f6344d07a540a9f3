// Drum hits from the DAC's samples: the samples followed through the scan, the song's kit made of them, and its hits merged into the track.
#pragma once

#include "convert/passes/pass.h"
#include "convert/request.h"

namespace velmora::convert {

// The pass, or none when `request` does not ask for it.
PassPointer SampleDrumsPass(const Request& request);

}  // namespace velmora::convert
