#include "convert/formats/input_format.h"

namespace velmora::convert {

// A headerless GYM log has no mark of its own, so it comes last.
std::array<InputFormat, 3> InputFormats() { return {VgzFormat(), VgmFormat(), GymFormat()}; }

}  // namespace velmora::convert
