// The file's tempo map: one tempo given, or the one found in the notes.
#pragma once

#include "convert/passes/pass.h"
#include "convert/request.h"

namespace velmora::convert {

// The pass, or none when `request` does not ask for it.
PassPointer TempoPass(const Request& request);

}  // namespace velmora::convert
