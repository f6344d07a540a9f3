// The logs of a folder of rips, for the tests and the benchmarks that read real traffic.
#pragma once

#include <string>
#include <vector>

namespace velmora {

// The GYM, VGM and VGZ files in `folder`, in name order; none when the folder cannot be read.
std::vector<std::string> RealRips(const std::string& folder);

}  // namespace velmora
