// Notes as each channel stands once a frame's writes are done.
#pragma once

#include "convert/passes/pass.h"
#include "convert/request.h"

namespace velmora::convert {

// The pass, or none when `request` does not ask for it.
PassPointer SettledNotesPass(const Request& request);

}  // namespace velmora::convert
