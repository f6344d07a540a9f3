// One pass over the loaded command stream.
#pragma once

#include <cstdint>

namespace basVelmora {

struct ScanReport {
  // Bytes at the end of the log that form no complete command.
  std::int64_t IgnoredTrailingBytes = 0;
};

// Walks RegisterLog.Bytes once, counting frames and handing every register
// write to its handler. Stops at the last complete command.
ScanReport ScanGymLog();

}  // namespace basVelmora
