// The one way into a conversion: a request goes in, an outcome comes out.
#pragma once

#include "convert/request.h"

namespace velmora::convert {

// Converts the input into the destination. When the input cannot be
// converted nothing is written; a failed write leaves whatever was at the
// output untouched. Safe to call from several threads at once.
Outcome Convert(const Request& request, const Progress& progress = {});

}  // namespace velmora::convert
