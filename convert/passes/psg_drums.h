// The PSG noise as drum hits, in a track "PSG drums" of a split file or on the drum channel of one track.
#pragma once

#include "convert/passes/pass.h"
#include "convert/request.h"

namespace velmora::convert {

// The pass, or none when `request` does not ask for it.
PassPointer PsgDrumsPass(const Request& request);

}  // namespace velmora::convert
