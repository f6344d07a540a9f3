// SIGINT, SIGTERM and SIGHUP during a run. The first asks the run to stop:
// no input is started after it and no file takes its place, so the files
// being written are removed as their conversions end, and the run reports
// what it finished. A second ends the program at once, removing them too.
#pragma once

#include "midi/destination.h"

namespace velmora::cli {

class Interrupt {
 public:
  // Installs the handlers, once for the program.
  static const Interrupt& Install();
  // What conversions tell of the files they write beside their places.
  const midi::TemporaryFileWatch& Watch() const { return watch_; }
  // The signal that asked the run to stop, or 0.
  int Signal() const;

 private:
  Interrupt();
  midi::TemporaryFileWatch watch_;
};

}  // namespace velmora::cli
