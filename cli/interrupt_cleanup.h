// Removes the files being written beside their targets when the program is
// interrupted (SIGINT, SIGTERM, SIGHUP), so that no half-written file stays.
#pragma once

#include "midi/destination.h"

namespace velmora::cli {

// Installs the handlers and returns the watch that conversions report their
// files to; it lasts as long as the program.
const midi::TemporaryFileWatch& RemoveUnfinishedFilesOnInterrupt();

}  // namespace velmora::cli
