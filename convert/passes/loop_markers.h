// Markers "loopStart" and "loopEnd" where the song loops, in the file's first track.
#pragma once

#include "convert/passes/pass.h"
#include "convert/request.h"

namespace velmora::convert {

// The pass, or none when `request` does not ask for it.
PassPointer LoopMarkersPass(const Request& request);

}  // namespace velmora::convert
