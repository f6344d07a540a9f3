// The line that tells a user what a conversion made: the song, the tempo
// and its grid, the loop, the voices, the kit and the files written.
#pragma once

#include <string>

#include "convert/request.h"

namespace velmora::convert {

// For the conversion of `input` into `output` that gave `result`.
std::string ReportLine(const std::string& input, const std::string& output, const Outcome& result);

}  // namespace velmora::convert
