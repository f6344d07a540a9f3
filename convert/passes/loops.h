// The song with its loop played a number of times: the log those passes make, read by the scan in place of the log's own.
#pragma once

#include "convert/passes/pass.h"
#include "convert/request.h"

namespace velmora::convert {

// The pass, or none when `request` does not ask for it.
PassPointer LoopsPass(const Request& request);

}  // namespace velmora::convert
