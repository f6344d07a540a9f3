// A pass: one part of a conversion that an option turns on, run at the
// phases it names, reading what the run has made and adding to the file's
// plan. The run knows no option; it walks the phases and calls the passes.
#pragma once

#include <memory>
#include <optional>

#include "convert/error.h"

namespace velmora::convert {

struct Song;
struct FilePlan;

// The phases of a run, in the order they come.
enum class Phase {
  BeforeScan,  // on the log's commands, before the scan reads them
  InScan,      // set up to follow the scan's writes as it reads them
  OnTrack,     // on the closed track, before the tempo is read from it
  OnTimedTrack,  // on the closed track with every pass's events in it: its timing
  AtLayout,    // adding names, texts, markers and tracks to the file's plan
  AtStaging,   // the files written beside the MIDI file, put in place after it
};

// What a pass needs that the run makes only for the passes that need it.
struct Needs {
  bool WholeTrack = false;  // the track held whole rather than written as it is made
  bool Voices = false;      // the FM voices the log keys on, with their programs
  bool Loop = false;        // where the song loops
};

class Pass {
 public:
  virtual ~Pass() = default;
  // Whether it runs at `phase`.
  virtual bool RunsAt(Phase phase) const = 0;
  // Passes of one phase run by rank, the lowest first, and in the option
  // table's order at the same rank: a pass that reads what another changes
  // ranks after it.
  virtual int Rank() const { return 0; }
  virtual Needs Wants() const { return {}; }
  virtual std::optional<Error> Run(Phase phase, Song& song, FilePlan& plan) = 0;
};

using PassPointer = std::unique_ptr<Pass>;

}  // namespace velmora::convert
