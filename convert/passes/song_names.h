// The song's names from its tag as texts in the first track of a split file, and its title as that track's name.
#pragma once

#include "convert/passes/pass.h"
#include "convert/request.h"

namespace velmora::convert {

// The pass, or none when `request` does not ask for it.
PassPointer SongNamesPass(const Request& request);

}  // namespace velmora::convert
